// notabix-db: command-line access to Jet 4 databases; its commands are the
// table in commands.cpp (see command.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/value.h"
#include "tools/notabix-db/command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// On Windows, argc and argv are ignored: the wide command line is split again and each argument is
// turned from UTF-16 into UTF-8. Elsewhere the argv bytes are taken as they are. In both cases
// args[0] is the program name.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  // The ANSI argv would lose characters outside the code page.
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i)
    args.push_back(jet::toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide[i]))));
  // CommandLineToArgvW returns one allocated block, which LocalFree releases.
  if (wide) LocalFree(wide);
#else
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

// Lists each command's usage line and summary from the table, in the table's order.
void printUsage(std::ostream& err) {
  err << "usage: notabix-db COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : notabix_db::commands()) err << "  " << c.usage << "\n      " << c.summary << "\n";
  err << "\npassword:\n"
         "  --password PW         can be read by every user of this computer in the process list\n"
         "  --password-file PATH  the first line of PATH (- for standard input), UTF-8\n"
         "  neither               NOTABIX_DB_PASSWORD, or without it the password of shipped databases\n"
         "  --password \"\"         no password (a file that has none opens with any)\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // UTF-8 bytes exactly as written: no CR inserted, no code page conversion.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args = utf8Arguments(argc, argv);
  // With no command at all, the usage goes to stderr and the exit code is 1. An explicit help
  // request prints it to stdout and exits 0.
  if (args.size() < 2 || args[1] == "--help" || args[1] == "-h" || args[1] == "help") {
    printUsage(args.size() < 2 ? std::cerr : std::cout);
    return args.size() < 2 ? notabix_db::kExitUsage : notabix_db::kExitOk;
  }
  const notabix_db::Command* command = notabix_db::findCommand(args[1]);
  if (!command) {
    std::cerr << "notabix-db: unknown command \"" << args[1] << "\"\n";
    printUsage(std::cerr);
    return notabix_db::kExitUsage;
  }
  // Skipping the first two arguments drops the program and command names, as runCommand expects.
  int code = notabix_db::runCommand(*command, std::vector<std::string>(args.begin() + 2, args.end()), std::cout,
                                    std::cerr);
  // Flushes stdout before main returns, since C++ streams were unsynced from C stdio above.
  std::cout.flush();
  return code;
}
