// The chunk job of the command-line host: `tavlo chunk IN.cd DEFINITION METHOD [ARGS]... [-o OUT.cd]`
// runs one method of a chunk of the body through the exported classes, as a caller of the chunk API
// would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChunkArguments {
  std::string Input;              // the .CD file
  std::string Definition;         // UTF-8
  std::string Method;             // a name of ChunkMethodNames(), any case
  std::vector<std::string> Args;  // the method's arguments, UTF-8
  std::string Output;             // where a changed body goes; empty for a query
  // The host's messages as the caller's message routine collects them (UTF-8, one line each), or null.
  std::vector<std::string>* Messages = nullptr;
  // The engine's status in words.
  std::string (*StatusWords)(uint16_t status) = nullptr;
};

// Checks the method and its argument count and whether -o fits it (a method that changes the body
// needs one, a query takes none). Empty when the arguments make a job, else the one line that says
// what is wrong.
std::string CheckChunkArguments(const ChunkArguments& args);

// The methods the job runs, as the usage lists them.
const char* ChunkMethodUsage();

// Loads IN.cd into the "Body" of a note of an in-memory database, defines the chunk and runs the
// method. A query prints its answer on standard output; a change writes the body as a .CD file to
// the output (through a temporary file renamed into place). 0 done; 1 with one line on standard error
// (the file cannot be read or written, or the method failed: its status and the status's words); 2 for
// a definition that does not parse.
int RunChunk(const ChunkArguments& args);
