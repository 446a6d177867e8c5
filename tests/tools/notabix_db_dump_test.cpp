// notabix-db dump run as a program: JSON on stdout only on success, one clear
// line on stderr otherwise, and the exit code telling which failure it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
using cli_test::Outcome;
using cli_test::slurp;

class DumpProgram : public cli_test::ProgramTest {
 protected:
  fs::path copy(const std::string& sample) {
    fs::path to = dir / sample;
    fs::copy_file(fs::path(NOTABIX_SAMPLES_DIR) / sample, to);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
  }
};

TEST_F(DumpProgram, PrintsTheDatabaseAsJson) {
  Outcome r = run({"dump", copy("notes-2000.mdb").string(), "--password", "kvr.5190.qtz"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["passwordSet"], true);
  EXPECT_FALSE(j.contains("password"));
  EXPECT_EQ(r.out.find("kvr.5190.qtz"), std::string::npos) << "the password is in the dump";
  EXPECT_EQ(j["jetVersionByte"], 1);
  ASSERT_EQ(j["tables"].size(), 1u);
  EXPECT_EQ(j["tables"][0]["name"], notes::kTable);
  EXPECT_EQ(j["tables"][0]["rows"].size(), 2000u);
  // CR LF inside values survive as escapes, and the text is UTF-8.
  EXPECT_NE(r.out.find("\\r\\n"), std::string::npos);
  EXPECT_NE(r.out.find("\"编号\""), std::string::npos);
}

// dump and check take the password setting when none is given, as every
// other command does: a file just made by create opens as it is, and an
// explicit empty --password means none.
TEST_F(DumpProgram, DumpAndCheckTakeThePasswordSettingByDefault) {
  const fs::path made = dir / "made.udb";
  ASSERT_EQ(run({"create", made.string()}).exitCode, 0);
  Outcome r = run({"dump", made.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["passwordSet"], true);
  r = run({"check", made.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  const fs::path plain = copy("V2000_no-password.mdb");
  for (const char* command : {"dump", "check"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(run({command, made.string(), "--password", ""}).exitCode, 2);
    EXPECT_EQ(run({command, plain.string(), "--password", ""}).exitCode, 0);
  }
}

// The password is printed only when asked for, and a file without one says
// so either way.
TEST_F(DumpProgram, ShowsThePasswordOnlyWhenAsked) {
  const fs::path notes = copy("notes-2000.mdb");
  const fs::path plain = copy("V2000_no-password.mdb");
  struct Case {
    fs::path file;
    bool show;
    nlohmann::json passwordSet, password;  // password: null when absent from the dump
  };
  for (const Case& c : {Case{notes, false, true, nullptr}, Case{notes, true, true, "kvr.5190.qtz"},
                        Case{plain, false, false, nullptr}, Case{plain, true, false, nullptr}}) {
    SCOPED_TRACE(c.file.filename().string() + (c.show ? " --show-password" : ""));
    std::vector<std::string> args{"dump", c.file.string(), "--password", c.file == notes ? "kvr.5190.qtz" : ""};
    if (c.show) args.push_back("--show-password");
    Outcome r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["passwordSet"], c.passwordSet);
    EXPECT_EQ(j.contains("password"), c.show);
    if (c.show) EXPECT_EQ(j["password"], c.password);
  }
  Outcome usage = run({});
  EXPECT_NE(usage.err.find("dump FILE [--password PW | --password-file PATH] [--show-password]"), std::string::npos)
      << usage.err;
}

TEST_F(DumpProgram, FailuresGiveOneMessageAndTheirExitCode) {
  fs::path notes = copy("notes-2000.mdb");
  fs::path plain = copy("V2000_no-password.mdb");
  fs::path damaged = dir / "damaged.mdb";
  {
    std::string bytes = slurp(plain);
    for (size_t i = 2 * 4096; i < 3 * 4096; ++i) bytes[i] = '\x5A';  // the catalog
    std::ofstream(damaged, std::ios::binary) << bytes;
  }
  fs::path jet3 = dir / "jet3.mdb";
  {
    std::string bytes = slurp(plain);
    bytes[0x14] = 0;
    std::ofstream(jet3, std::ios::binary) << bytes;
  }
  fs::path other = dir / "other.udb";
  ASSERT_EQ(run({"create", other.string(), "--password", "another"}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"wrong password", {"dump", notes.string(), "--password", "KVR.5190.QTZ"}, 2, "wrong database password"},
      {"no password given, the setting's is wrong", {"dump", other.string()}, 2, "wrong database password"},
      {"no password given for a protected file", {"dump", notes.string(), "--password", ""}, 2, "wrong database password"},
      {"damaged", {"dump", damaged.string()}, 1, "damaged database"},
      {"Jet 3", {"dump", jet3.string()}, 1, "Jet 3"},
      {"missing file", {"dump", (dir / "absent.mdb").string()}, 1, "absent.mdb"},
      {"no file", {"dump"}, 1, "usage"},
      {"option without value", {"dump", plain.string(), "--password"}, 1, "--password"},
      {"unknown command", {"frobnicate"}, 1, "unknown command"},
      {"no command", {}, 1, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "") << "nothing on stdout after a failure";
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  }
}

}  // namespace
