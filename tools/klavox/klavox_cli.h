// The `klavox` command line, callable in-process: main() only forwards to RunKlavox, so tests run
// every command with their own output streams and read the exit status it returns.
#pragma once

#include <ostream>

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the command could not do its job (unreadable or bad file)
constexpr int kExitUsage = 2;    // the command line was wrong

// Runs the command line `argv[0] COMMAND ARGS...`, writing results to `out` and messages to `err`.
int RunKlavox(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The subcommands; `argv[0]` is the subcommand's name.
int RunInfo(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// Progress goes to `err` only when it is std::cerr and standard error is a terminal.
int RunRender(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunPlay(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// Each page in a process of its own, forked from this one; the progress bar as for render.
int RunExport(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunPlugins(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunServe(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
