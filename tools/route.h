// The route job of the command-line host: `tavlo route` plays the mail router with the add-in loaded.
#pragma once

#include <string>
#include <vector>

struct RouteArguments {
  std::vector<std::string> Inputs;  // .CD files, one message each
  std::string OutputDirectory;      // empty: the current folder
  std::string Ini;                  // notes.ini settings; empty: none
  std::string From;                 // LMBCS
  bool HasFrom = false;
  std::vector<std::string> To;      // LMBCS entries
  std::string Subject;              // LMBCS
  bool HasSubject = false;
  // The host's messages as the caller's message routine collects them (UTF-8, one line each), or
  // null: after each message is read and after it is routed they are said as its warnings on
  // standard error, and dropped; those the add-in's debug setting asks for are no warnings, said
  // (without the word) only when Verbose is set.
  std::vector<std::string>* Messages = nullptr;
  bool Verbose = false;
};

// Puts each message into "mail.box", loads the add-in module built beside the program under a router's
// name, deposits the messages and writes what leaves, one line each on standard output. 0 when every
// message was routed; 1 with one line on standard error (an unreadable file or settings, an add-in
// that does not load, an output that cannot be written).
int RunRoute(const RouteArguments& args);
