// A received message's attachments folder, as the command's jobs read and fill it: `tavlo import`
// writes the attachments of the message (and the pictures it keeps once, as attachments) into
// "IN_attachments" beside IN.cd, and `tavlo html`, `tavlo mime` and `tavlo route` attach them to the
// note again through AttachImportedFiles. Compiled into the command and into its tests.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/notesdb.h"
#include "store/hostapi.h"

// The folder `tavlo import` writes a received message's attachments into: "IN_attachments" beside
// "IN.cd" (its stem shortened as FolderStemFor shortens it).
std::string AttachmentsFolderOf(const std::string& cd);

// The stem of a folder's name made of a file's stem and a suffix ("_attachments", "_files"): the stem
// as it is when the whole fits into a name (255 bytes), else cut at the beginning of a character and
// followed by "~" and a digest of the whole stem, so that the whole fits and two long names that
// begin alike keep folders apart.
std::string FolderStemFor(const std::string& stem, size_t suffixLength);

// The files of an imported message's attachments folder that the body's file-attachment hotspots
// and its stored pictures' links name, attached to its note under the names they give, so that the
// rendering finds them again. A name's file is the file `tavlo import` wrote for it (the name as a
// file is named, DiskFileNameOf), matched as it is first and then without case (as the note's
// look-ups compare); a name the note already holds (a file given with --attach) keeps that file. A
// file nothing names is never read; a named file the folder does not hold is left to the rendering,
// which tells it. Only the folder's own regular files are taken, each opened inside the folder: no
// link (it may lead anywhere, the folder itself being one included), no subfolder, and nothing the
// note's data names picks a path. No folder: nothing taken. False with *error (one line) when the
// folder or a file cannot be read or attached.
bool AttachImportedFiles(const std::string& folder, plat::NoteHandle note, std::string* error);

// The note's attachments whose stored names `before` does not hold, each as the file name a
// rendering looks for (DiskFileNameOf) and its bytes, in item order: listed in one walk and each
// read where it stands. kRTOk or the status that failed.
RTStatus ReadNewAttachments(plat::NoteHandle note, const std::unordered_set<std::string>& before,
                            std::vector<std::pair<std::string, std::string>>* files);
