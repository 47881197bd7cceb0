// People and user names of the stand-in host: the name of the current user (for a server, its own
// name), the two written forms of a hierarchical name, and the address book that turns a person's name
// into the values of its person document (such as the Internet address).
//
// The address book of a server is the database "names.nsf" on that server ("server!!names.nsf"; the
// local one for an empty server). Its person documents are documents whose "Form" is "Person"; a look-up
// finds the first of them, in note id order, that has the name among its "FullName" or "ShortName"
// entries. Names compare without regard to case, and a hierarchical name matches in either form
// ("CN=Ann Lee/O=Acme" and "Ann Lee/Acme" are the same name). The stand-in has no views: any view name
// finds person documents this way.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/status.h"

namespace plat {

constexpr std::string_view kDirectoryPath = "names.nsf";
constexpr size_t kMaxUserName = 255;  // bytes of a user name in either form

// The current user's name as the host knows it (canonical or abbreviated, as it was set). An empty name
// clears it; kErrBadArgument above kMaxUserName bytes.
Status SetCurrentUserName(std::string_view name);
// The name into buf (NUL-terminated); kErrNotFound while none is set, kErrBufferTooSmall when it does
// not fit in cap (an empty text is written when cap > 0). *len (may be null) gets its length.
Status GetCurrentUserName(char* buf, size_t cap, size_t* len);

// "Ann Lee/Sales/Acme/US" to "CN=Ann Lee/OU=Sales/O=Acme/C=US": the first component is the common
// name, the last the organisation (or the country when it has two characters and an organisation stands
// before it), the others organisational units. A name that already has a component with '=' and a flat
// name (one component) stay as they are. kErrBufferTooSmall when the result and its NUL do not fit
// (an empty text is written), kErrBadArgument for an empty name.
Status NameCanonicalize(std::string_view name, char* buf, size_t cap, size_t* len);
// "CN=Ann Lee/OU=Sales/O=Acme" to "Ann Lee/Sales/Acme": every component loses its "key=" prefix.
// Errors as for NameCanonicalize.
Status NameAbbreviate(std::string_view name, char* buf, size_t cap, size_t* len);
// The common name of a distinguished name: "CN=Mail1/O=Org" gives "Mail1", "Mail1/Org" its first
// component, a flat name "Mail1" itself. kErrBadArgument (an empty text written) for an empty name and a
// malformed one: an empty component, a keyed form whose components are not all "key=value" with a
// non-empty value, or one without a "CN=" component. The text is cut at cap-1 bytes (whole characters).
Status NameCommonPart(std::string_view name, char* buf, size_t cap, size_t* len);

// Looks the name up in the server's address book through the view and gives the item of the first
// matching person document as text: a text, or the first entry of a text list; other data types as
// ItemToText gives them. The text is cut at cap-1 bytes (whole characters) and terminated; *len (may be
// null) gets its length. kErrNoSuchDatabase when the server has no address book, kErrBadArgument for
// an empty view, name or item name, kErrNotFound when no person document has the name, kErrNoSuchItem
// when the matching document has no such item.
Status DirectoryLookup(std::string_view server, std::string_view view, std::string_view name,
                       std::string_view item, char* buf, size_t cap, size_t* len);

// Test and host helper: adds a person document (Form "Person", "FullName" with the given entries,
// "ShortName" when given, "InternetAddress" when given) to the server's address book, creating the book
// when it does not exist yet.
Status DirectoryAddPerson(std::string_view server, std::initializer_list<std::string_view> fullNames,
                          std::string_view shortName, std::string_view internetAddress);

// Clears the current user name (for test isolation; the address books are databases and go with
// ResetNotesDb).
void ResetDirectory();

}  // namespace plat
