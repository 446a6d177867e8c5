// Runs the notabix-db program the way a user's shell does and captures what
// it says. Each test gets a scratch folder of its own, removed afterwards; the
// program's stdout and stderr go to files there, so output of any size is
// kept whole and the two streams stay apart.
//
// The program always runs without NOTABIX_DB_PASSWORD in its environment, so
// a password set in the developer's shell cannot change a result; a test that
// wants the variable sets it in its own command through shell().
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // -1 when the program did not exit by itself (a signal)
  std::string out, err;
};

// One shell word, whatever characters `s` holds.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// The notabix-db command line for `args`, every word quoted.
inline std::string programCommand(const std::vector<std::string>& args) {
  std::string command = "env -u NOTABIX_DB_PASSWORD " + quote(NOTABIX_DB_PROGRAM);
  for (const auto& a : args) command += " " + quote(a);
  return command;
}

class ProgramTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("notabix-db-cli-" + std::to_string(std::random_device{}()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Any shell command line, its output captured.
  Outcome shell(const std::string& command) {
    fs::path out = dir / "stdout", err = dir / "stderr";
    int status = std::system((command + " >" + quote(out.string()) + " 2>" + quote(err.string())).c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  // notabix-db with `args`, reading nothing from standard input.
  Outcome run(const std::vector<std::string>& args) { return shell(programCommand(args) + " </dev/null"); }
};

}  // namespace cli_test
