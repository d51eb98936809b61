// The dadaz command, run as a process in a temporary folder: output and exit status of each command.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/testing/temp_dir.h"
#include "dadaz/version.h"
#include "dadaz/testing/run_process.h"

namespace dadaz::cli {
namespace {

using testing::ProcessResult;
using testing::RunProcess;

// Tests the dadaz command from outside: each test starts the built program with arguments and
// standard input and checks its exit status, standard output and standard error. The fixture gives
// every test its own temporary folder and an environment pointing the log, registry and home
// there, so state passes between the runs of one test only through files. MakeDatabase supplies
// the users several tests build on. The remote fixture further down adds a background application
// server and hands its address to the same commands.
class DadazCommandTest : public ::testing::Test {
 protected:
  // Runs dadaz with args in the scratch folder; every file it may touch lies in that folder.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProcess(DADAZ_PROGRAM, args, input, m_Dir.Path(), Env());
  }
  std::vector<std::string> Env() const {
    // The empty DADAZ_PRIVATE_DB counts as not set, so a command without --db fails as a usage
    // error instead of using a database from the tester's own environment.
    return {"DADAZ_ERROR_LOG=" + Log(), "DADAZ_REGISTRY=" + m_Dir.Path() + "/registry.reg", "HOME=" + m_Dir.Path(),
            "DADAZ_PRIVATE_DB="};
  }
  std::string Log() const { return m_Dir.Path() + "/error.log"; }
  // A database with alice (password "wonder", SALES.VIEW and SALES.EDIT, not SALES.DELETE) and bob.
  void MakeDatabase() {
    // The password goes in on standard input, as there is no option for it. ASSERT_EQ leaves only
    // this helper when it fails; the calling test still goes on.
    ASSERT_EQ(Run({"user", "add", "--db", "p.db", "alice", "--name", "Alice Example"}, "wonder\n").Exit, 0);
    ASSERT_EQ(Run({"user", "add", "--db", "p.db", "bob"}, "builder\n").Exit, 0);
    ASSERT_EQ(Run({"user", "grant", "--db", "p.db", "alice", "SALES.VIEW", "SALES.EDIT"}).Exit, 0);
    // Revoking a right that does not exist yet defines it, so SALES ends with three rights: VIEW,
    // EDIT and DELETE. The "110" expected by the call tests depends on this.
    ASSERT_EQ(Run({"user", "revoke", "--db", "p.db", "alice", "SALES.DELETE"}).Exit, 0);
  }
  // The error line of a failed command: exactly one line on standard error.
  // The standard output of r, which must be one JSON document.
  static nlohmann::json Json(const ProcessResult& r) {
    // The first line feed must also be the last character, which rules out a second line.
    EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1) << "one document, one line: " << r.Out;
    return nlohmann::json::parse(r.Out);
  }
  // Position 0 anchors the text to the start of standard error, and the only line feed must be its
  // last character. An audit record or a second message beside the error would fail the check.
  static void ExpectOneErrorLine(const ProcessResult& r, const std::string& number) {
    EXPECT_EQ(r.Err.find("dadaz: error " + number), 0u) << r.Err;
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
  }

  // googletest builds a new fixture object for each test, so each one starts with an empty folder.
  dadaz::testing::TempDir m_Dir{"dadaz-cli"};
};

TEST_F(DadazCommandTest, HelpAndBadUsage) {
  // Help must work at every level without a database or a server, even for commands that otherwise
  // require --db.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"user", "--help"}, {"user", "add", "--help"}, {"demo", "--help"}, {"call", "--help"},
           {"login", "--help"}, {"log", "--help"}, {"appserver", "--help"}}) {
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.Exit, 0) << args[0];
    EXPECT_NE(r.Out.find("Usage:"), std::string::npos) << args[0];
  }
  // Every usage error: what is wrong, the usage line of the command concerned, where its --help is;
  // exit status 2 and no error number.
  const struct {
    // The words after the program name; an empty list runs dadaz alone.
    std::vector<std::string> args;
    std::string what;     // in the first line
    std::string command;  // the command whose --help is named
  } bad[] = {
      {{}, "subcommand", "dadaz"},
      {{"frobnicate"}, "unknown command 'frobnicate'", "dadaz"},
      {{"user"}, "subcommand", "dadaz user"},
      {{"user", "frob", "--db", "p.db"}, "unknown command 'user frob'", "dadaz user"},
      {{"user", "add", "alice"}, "--db", "dadaz user add"},                            // no --db
      {{"user", "add", "--db", "p.db", "alice", "--password", "x"}, "--password", "dadaz user add"},  // passwords never on the command line
      {{"log", "--tail", "0"}, "--tail", "dadaz log"},
      {{"call", "Demo.OrderServer"}, "METHOD", "dadaz call"},
      {{"call", "Demo.OrderServer", "GetOrder", "OrderNo:lng=5"}, "lng", "dadaz call"},
      {{"call", "Demo.OrderServer", "GetOrder", "=5"}, "needs a name", "dadaz call"},
      // The first wrong word is named, not what goes missing because of it.
      {{"--bogus"}, "unknown option --bogus", "dadaz"},
      {{"--bogus", "user", "list"}, "unknown option --bogus", "dadaz"},
      {{"appserver", "--bogus"}, "unknown option --bogus", "dadaz appserver"},
      {{"user", "list", "--db", "p.db", "--bogus=3"}, "unknown option --bogus", "dadaz user list"},
      {{"log", "--tail", "abc"}, "--tail: 'abc' is not a number", "dadaz log"},
      {{"appserver", "--db", "p.db", "--listen", "nonsense"}, "'nonsense' is not an address", "dadaz appserver"},
      {{"call", "Demo.OrderServer", "GetOrder", "x:integer=abc"}, "parameter x: 'abc' is not a valid integer",
       "dadaz call"},
  };
  for (const auto& c : bad) {
    const ProcessResult r = Run(c.args);
    // Labels the case in failure messages. back() on an empty vector is undefined, and the first
    // case has no arguments.
    const std::string line = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.Exit, 2) << line << ": " << r.Err;
    EXPECT_EQ(r.Err.find("dadaz: "), 0u) << r.Err;
    // Only the first line is searched, so the usage text below it, which may name the same option,
    // cannot satisfy the check.
    EXPECT_NE(r.Err.substr(0, r.Err.find('\n')).find(c.what), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("error 5"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Run '" + c.command + " --help'"), std::string::npos) << r.Err;
  }
  const ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.Exit, 0);
  // Compared as a whole, so any extra output of --version fails the test.
  EXPECT_EQ(version.Out, "dadaz " + std::string(dadaz::Version()) + "\n");
  // --help names the environment the command reads and the types of call's parameters.
  const ProcessResult help = Run({"--help"});
  for (const char* name : {"DADAZ_PRIVATE_DB", "DADAZ_ERROR_LOG", "DADAZ_REGISTRY", "DADAZ_TLS_CA_FILE",
                           "DADAZ_TLS_CERT_FILE", "DADAZ_TLS_KEY_FILE", "DADAZ_REMOTE_TIMEOUT_MS"}) {
    EXPECT_NE(help.Out.find(name), std::string::npos) << name;
  }
  EXPECT_NE(Run({"call", "--help"}).Out.find("currency"), std::string::npos);
  // Several of the cases name p.db, one of them with "user add", which creates a database. The
  // file must still be missing, because a usage error ends the command before its action runs.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() + "/p.db"));
}

TEST_F(DadazCommandTest, UserAdministration) {
  MakeDatabase();
  ProcessResult list = Run({"user", "list", "--db", "p.db"});
  EXPECT_EQ(list.Exit, 0);
  EXPECT_EQ(list.Out.find("USER\tFULL NAME\tALL RIGHTS\tGRANTS\n"), 0u) << list.Out;
  // Alice does not hold all rights, so the third column is empty and two tabs stand between her
  // name and her grants.
  EXPECT_NE(list.Out.find("alice\tAlice Example\t\tSALES.VIEW SALES.EDIT\n"), std::string::npos) << list.Out;
  // Positions follow the order in which MakeDatabase named the rights. DELETE is third although it
  // was only ever revoked.
  EXPECT_NE(list.Out.find("key SALES (text): 1=VIEW 2=EDIT 3=DELETE"), std::string::npos) << list.Out;
  EXPECT_EQ(Run({"user", "grant", "--db", "p.db", "bob", "--all"}).Exit, 0);
  // Bob was added without --name, hence the empty second column before "all rights".
  EXPECT_NE(Run({"user", "list", "--db", "p.db"}).Out.find("bob\t\tall rights"), std::string::npos);

  const nlohmann::json listed = Json(Run({"user", "list", "--db", "p.db", "--json"}));
  ASSERT_EQ(listed["users"].size(), 2u) << listed;
  EXPECT_EQ(listed["users"][0]["userId"], "alice");
  EXPECT_EQ(listed["users"][0]["grants"], nlohmann::json({"SALES.VIEW", "SALES.EDIT"}));
  EXPECT_EQ(listed["users"][1]["allRights"], true);
  // Index 2 is the third right. A revoked right stays listed under its key even though no user
  // holds it.
  EXPECT_EQ(listed["keys"][0]["rights"][2]["name"], "DELETE");

  const ProcessResult taken = Run({"user", "add", "--db", "p.db", "bob"}, "x\n");
  EXPECT_NE(taken.Err.find("the user id 'bob' is taken [PrivateServer.Store]"), std::string::npos) << taken.Err;
  // The id is stored as "bob"; removing "BOB" shows that ids are matched without regard to case.
  const ProcessResult remove = Run({"user", "remove", "--db", "p.db", "BOB"});
  EXPECT_EQ(remove.Exit, 0) << remove.Err;
  EXPECT_EQ(Run({"user", "list", "--db", "p.db"}).Out.find("bob"), std::string::npos);
  // The password is the one that worked before the removal, so the refusal comes from the missing
  // user and not from a wrong password.
  EXPECT_EQ(Run({"login", "--db", "p.db", "--user", "bob"}, "builder\n").Exit, 1) << "a removed user cannot log on";
  ASSERT_EQ(Run({"user", "add", "--db", "p.db", "bob"}, "builder\n").Exit, 0) << "the id is free again";

  const struct {
    std::vector<std::string> args;
    std::string input;
    // Kept as text because ExpectOneErrorLine looks for it behind "dadaz: error ".
    std::string number;
  } failures[] = {
      {{"user", "add", "--db", "p.db", "ALICE"}, "x\n", "-2147201784"},           // the id is taken, whatever its case
      {{"user", "add", "--db", "p.db", "carol"}, "\n", "-2147201535"},             // an empty password
      {{"user", "add", "--db", "p.db", "carol"}, "", "-2147201535"},               // no password at all
      {{"user", "passwd", "--db", "p.db", "nobody"}, "x\n", "-2147201535"},
      {{"user", "grant", "--db", "p.db", "alice", "SALES"}, "", "-2147201535"},    // not KEY.RIGHT
      {{"user", "grant", "--db", "p.db", "nobody", "SALES.VIEW"}, "", "-2147201785"},
      {{"user", "remove", "--db", "p.db", "nobody"}, "", "-2147201785"},
      {{"user", "list", "--db", "missing.db"}, "", "-2147201788"},
      {{"user", "add", "--db", "p.db", std::string(129, 'c')}, "x\n", "-2147201786"},  // too long an id
      {{"user", "add", "--db", "p.db", "carol\xE2\x80\xAEtxt"}, "x\n", "-2147201786"},  // a bidi override
  };
  // Each case parses correctly and fails only in its action, so the exit status is 1 and the error
  // has a number, unlike the usage errors with status 2.
  for (const auto& c : failures) {
    const ProcessResult r = Run(c.args, c.input);
    EXPECT_EQ(r.Exit, 1) << c.args[1] << " " << c.args.back() << ": " << r.Err;
    ExpectOneErrorLine(r, c.number);
  }
  // Listing a database that does not exist must fail without leaving a new file behind.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() + "/missing.db"));
}

TEST_F(DadazCommandTest, AGrantLandsWholeOrNotAtAll) {
  ASSERT_EQ(Run({"user", "init", "--db", "p.db"}).Exit, 0);
  struct stat st {};
  ASSERT_EQ(::stat((m_Dir.Path() + "/p.db").c_str(), &st), 0);
  // The mask 0777 drops the file type bits that stat also reports; 0600 leaves reading and writing
  // to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the password hashes";
  ASSERT_EQ(Run({"user", "add", "--db", "p.db", "alice"}, "wonder\n").Exit, 0);
  std::vector<std::string> grant = {"user", "grant", "--db", "p.db", "alice", "--form", "mask"};
  // Builds STOCK.R1 to STOCK.R31, one right more than the limit. The first 30 would fit, so
  // storing the rights one at a time would leave most of them behind.
  for (int i = 1; i <= 31; ++i) grant.push_back("STOCK.R" + std::to_string(i));  // a mask holds 30
  const ProcessResult r = Run(grant);
  EXPECT_EQ(r.Exit, 1);
  ExpectOneErrorLine(r, "-2147201786");
  // The search covers the key lines as well as the grants, so the key STOCK must not have been
  // defined either.
  EXPECT_EQ(Run({"user", "list", "--db", "p.db"}).Out.find("STOCK"), std::string::npos) << "no right of it landed";
}

TEST_F(DadazCommandTest, AtATerminalThePasswordIsAskedTwiceWithoutEcho) {
  const std::vector<std::string> add = {"user", "add", "--db", "p.db", "carol"};
  // Runs the program at a terminal, where it prompts; each pair is a prompt to wait for and the
  // answer to type. The other tests use standard input, where the password is given once.
  ProcessResult typed = testing::RunInTerminal(DADAZ_PROGRAM, add, m_Dir.Path(), Env(),
                                               {{"password for carol: ", "pa55-word"}, {"again: ", "pa55-word"}});
  EXPECT_EQ(typed.Exit, 0) << typed.Out;
  // Text echoed by the terminal would appear in this output, so finding the password there means
  // that echo was left on.
  EXPECT_EQ(typed.Out.find("pa55-word"), std::string::npos) << "the password was echoed: " << typed.Out;
  EXPECT_NE(typed.Out.find("added carol"), std::string::npos) << typed.Out;
  // Logging on with the typed password shows that the stored hash belongs to it, which the "added"
  // message alone would not.
  EXPECT_EQ(Run({"login", "--db", "p.db", "--user", "carol"}, "pa55-word\n").Exit, 0);

  // "user passwd" prompts with "new password for carol: "; the text awaited here is its ending.
  ProcessResult differ = testing::RunInTerminal(DADAZ_PROGRAM, {"user", "passwd", "--db", "p.db", "carol"}, m_Dir.Path(),
                                                Env(), {{"password for carol: ", "one"}, {"again: ", "two"}});
  EXPECT_EQ(differ.Exit, 1) << differ.Out;
  EXPECT_NE(differ.Out.find("the two passwords differ"), std::string::npos) << differ.Out;
  // The mismatch must end the command before the new hash is stored, so the old password still has
  // to work.
  EXPECT_EQ(Run({"login", "--db", "p.db", "--user", "carol"}, "pa55-word\n").Exit, 0) << "the password stayed";
}

TEST_F(DadazCommandTest, LoginShowsTheOutcomeAndTheSession) {
  MakeDatabase();
  // The user was added as "alice"; the capitals show that the user id is matched without regard to
  // case.
  ProcessResult ok = Run({"login", "--db", "p.db", "--user", "ALICE"}, "wonder\n");
  EXPECT_EQ(ok.Exit, 0) << ok.Err;
  // The outcome line repeats the id as typed, not as stored.
  EXPECT_NE(ok.Out.find("log-on of ALICE: accepted"), std::string::npos);
  EXPECT_NE(ok.Out.find("VerifyUserID   \"SUCCESS\""), std::string::npos) << ok.Out;
  EXPECT_NE(ok.Out.find("FullUserName   \"Alice Example\""), std::string::npos) << ok.Out;
  // A log-on inside the process reports "DT" here; the remote test expects "True" for the same
  // value.
  EXPECT_NE(ok.Out.find("RunMode        \"DT\""), std::string::npos) << ok.Out;

  // The first pair has the right user with a password in the wrong case, the second a correct
  // password under an unknown id. Both must give the same exit status and session value.
  for (const auto& [user, password] : {std::pair{"alice", "WONDER"}, std::pair{"nobody", "wonder"}}) {
    ProcessResult refused = Run({"login", "--db", "p.db", "--user", user}, std::string(password) + "\n");
    EXPECT_EQ(refused.Exit, 1) << user;
    EXPECT_NE(refused.Out.find("refused"), std::string::npos) << user;
    EXPECT_NE(refused.Out.find("VerifyUserID   \"FAILED\""), std::string::npos) << user;
    EXPECT_EQ(refused.Out.find("wonder"), std::string::npos) << "the password is never shown";
  }
  const ProcessResult json = Run({"login", "--db", "p.db", "--user", "alice", "--json"}, "wonder\n");
  EXPECT_EQ(json.Exit, 0);
  const nlohmann::json doc = Json(json);
  EXPECT_EQ(doc["accepted"], true);
  EXPECT_EQ(doc["session"]["VerifyUserID"], "SUCCESS");
  EXPECT_EQ(doc["session"]["FullUserName"], "Alice Example");
  // A refused log-on must still print a complete JSON document, with accepted set to false.
  EXPECT_EQ(Json(Run({"login", "--db", "p.db", "--user", "alice", "--json"}, "x\n"))["accepted"], false);
}

TEST_F(DadazCommandTest, CallShowsTheAnswersAndTheResult) {
  MakeDatabase();
  ProcessResult rights =
      Run({"call", "--db", "p.db", "--user", "alice", "OVRAServer.PrivateServer", "UserRight2", "ProjectName=sales",
           "UserName=ALICE"},
          "wonder\n");
  EXPECT_EQ(rights.Exit, 0) << rights.Err;
  // The ids come back in their stored case although the call wrote "sales" and "ALICE". In "110"
  // each digit stands for one right by position: VIEW 1, EDIT 1, DELETE 0.
  EXPECT_NE(rights.Out.find("RESULTARRAY (Variant(0 to 3)) = [\"SALES\", \"alice\", \"110\", "
                            "[[\"VIEW\", \"EDIT\", \"DELETE\"], [1, 2, 3]]]"),
            std::string::npos)
      << rights.Out;
  EXPECT_NE(rights.Out.find("result: 0 (0x00000000) Success"), std::string::npos);

  const nlohmann::json doc =
      Json(Run({"call", "--db", "p.db", "--user", "alice", "--json", "OVRAServer.PrivateServer", "UserRight2",
                "ProjectName=sales", "UserName=ALICE"},
               "wonder\n"));
  EXPECT_EQ(doc["result"]["code"], 0);
  ASSERT_EQ(doc["parameters"].size(), 1u) << doc;
  EXPECT_EQ(doc["parameters"][0]["name"], "RESULTARRAY");
  // The expected value is parsed from JSON, so types and nesting are compared as well as the text:
  // positions are numbers and "110" is a string.
  EXPECT_EQ(doc["parameters"][0]["value"],
            nlohmann::json::parse(R"(["SALES", "alice", "110", [["VIEW", "EDIT", "DELETE"], [1, 2, 3]]])"));

  // Runs without --db and without a user: the demo class needs neither. The parameter is given its
  // type by ":long".
  ProcessResult typed = Run({"call", "Demo.OrderServer", "GetOrder", "OrderNo:long=5"});
  EXPECT_EQ(typed.Exit, 0) << typed.Err;
  EXPECT_NE(typed.Out.find("ROW (Variant(0 to 2)) = "), std::string::npos) << typed.Out;

  // Not logged on: the server refuses, the command shows the result and fails.
  ProcessResult refused = Run({"call", "--db", "p.db", "OVRAServer.PrivateServer", "UserRight2", "ProjectName=SALES",
                               "UserName=ALICE"});
  // A result that reports a failure sets exit status 1 even though the call itself was carried out
  // and its result is shown.
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Out.find("result: -2147201789 (0x80044D03)"), std::string::npos) << refused.Out;

  // An unknown class gives no result to print, so the failure has to appear as an error line. The
  // same call follows with --json for comparison.
  ProcessResult unknown = Run({"call", "No.SuchServer", "Anything"});
  EXPECT_EQ(unknown.Exit, 1);
  // With --json a failure is also one JSON error object on standard output.
  const ProcessResult unknownJson = Run({"call", "--json", "No.SuchServer", "Anything"});
  EXPECT_EQ(unknownJson.Exit, 1);
  const nlohmann::json error = Json(unknownJson)["error"];
  // The JSON number is signed, so the unsigned constant is cast first: 0x80044E01 reads as
  // -2147201535, the number UserAdministration expects for an empty password.
  EXPECT_EQ(error["number"], static_cast<int32_t>(0x80044E01u)) << unknownJson.Out;
  EXPECT_EQ(error["hex"], "0x80044E01");
  EXPECT_NE(error["description"].get<std::string>().find("No.SuchServer cannot be created"), std::string::npos);
  EXPECT_TRUE(error.contains("source"));
  EXPECT_NE(unknownJson.Err.find("cannot be created"), std::string::npos) << "the line on standard error stays";
  EXPECT_NE(unknown.Err.find("the server object No.SuchServer cannot be created"), std::string::npos) << unknown.Err;
  ProcessResult noMethod = Run({"call", "Demo.OrderServer", "NoSuchMethod"});
  EXPECT_EQ(noMethod.Exit, 1);
  // The error names the class and method that were called, so it can be told from the unknown
  // class above.
  EXPECT_NE(noMethod.Err.find("dadaz: call Demo.OrderServer.NoSuchMethod: the server object has no method"),
            std::string::npos)
      << noMethod.Err;
}

TEST_F(DadazCommandTest, LogShowsTheNewestRecordsLast) {
  // No log file exists yet. That is not a failure: the exit status is 0 and the notice goes to
  // standard error, which keeps standard output empty for a reader of the records.
  ProcessResult none = Run({"log"});
  EXPECT_EQ(none.Exit, 0);
  EXPECT_NE(none.Err.find("no error log records"), std::string::npos);
  {
    // The inner block closes the stream, and so writes out its buffer, before the command reads
    // the file.
    std::ofstream log(Log());
    // Large enough that the tail is read in several blocks from the end.
    for (int i = 1; i <= 3000; ++i) {
      log << R"({"time":"2026-12-22T01:02:03.456Z","pid":7,"stringCode":"ERP1!{G}","number":-2147205119,)"
          << R"("source":"S)" << i << R"(","description":"line one\r\nline \"two\" \u00e9"})" << "\n";
    }
    // The last of 3001 lines is not JSON; it counts towards --tail like a record.
    log << "not a record\n";
  }
  // Three lines from the end are records 2999 and 3000 and the loose line, in file order.
  ProcessResult tail = Run({"log", "--tail", "3"});
  EXPECT_EQ(tail.Exit, 0);
  // The carriage return and line feed inside the description come out as two spaces, so a record
  // stays on one line. The accented letter is kept, and -2147205119 is also shown as 0x80044001.
  EXPECT_EQ(tail.Out,
            "2026-12-22T01:02:03.456Z  pid 7  error -2147205119 (0x80044001)  S2999  line one  line \"two\" é  [ERP1!{G}]\n"
            "2026-12-22T01:02:03.456Z  pid 7  error -2147205119 (0x80044001)  S3000  line one  line \"two\" é  [ERP1!{G}]\n"
            "not a record\n");
  // --json: only JSON, one object a line; the line that is not a record says so.
  const std::string json = Run({"log", "--tail", "2", "--json"}).Out;
  // Splits the output at its first line feed into the two objects expected from --tail 2.
  const size_t cut = json.find('\n');
  ASSERT_NE(cut, std::string::npos) << json;
  EXPECT_EQ(nlohmann::json::parse(json.substr(0, cut))["source"], "S3000");
  // The remainder still ends in a line feed, which the parser accepts as white space. A third
  // object in it would make the parse fail.
  const nlohmann::json unreadable = nlohmann::json::parse(json.substr(cut + 1));
  EXPECT_EQ(unreadable["line"], "not a record");
  EXPECT_TRUE(unreadable.contains("unreadable"));
  const std::string twenty = Run({"log"}).Out;  // 20 records unless told otherwise
  EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 20);
  const std::string all = Run({"log", "--tail", "5000"}).Out;
  // Asking for more lines than the file has returns all of them: 3000 records and the loose line.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3001);
  EXPECT_EQ(all.find("2026-12-22T01:02:03.456Z  pid 7  error -2147205119 (0x80044001)  S1  "), 0u);
}

TEST_F(DadazCommandTest, OutsideTextReachesTheTerminalWithoutControlCharacters) {
  {
    std::ofstream log(Log());
    // Two ways for control characters to get in: written as JSON escapes, they appear only once
    // the record is parsed; in the second line they stand as raw bytes. ShowLog prints records and
    // loose lines on separate paths, and both must escape.
    log << R"({"time":"t","pid":1,"number":5,"source":"S\u001b[2J","description":"a\u0007b"})" << "\n"
        << "raw \x1b]0;title\x07 line\n";
  }
  const ProcessResult shown = Run({"log"});
  EXPECT_EQ(shown.Out.find('\x1b'), std::string::npos) << shown.Out;
  EXPECT_EQ(shown.Out.find('\x07'), std::string::npos) << shown.Out;
  // The characters must be shown in readable form, not dropped, so that the reader can still see
  // what the record held.
  EXPECT_NE(shown.Out.find("S\\x1B[2J  a\\x07b"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("raw \\x1B]0;title\\x07 line"), std::string::npos) << shown.Out;
  // The same rule for text from the command line: the unknown method name comes back in the error
  // line on standard error.
  const ProcessResult call = Run({"call", "Demo.OrderServer", "No\x1b[2JSuch"});
  EXPECT_EQ(call.Exit, 1);
  EXPECT_EQ(call.Err.find('\x1b'), std::string::npos) << call.Err;
  EXPECT_NE(call.Err.find("No\\x1B[2JSuch"), std::string::npos) << call.Err;
}

TEST_F(DadazCommandTest, AServerErrorOfACallReachesTheLog) {
  MakeDatabase();
  // No --user is given, so the server refuses the call. The outcome is covered by the call test;
  // here only the log record it leaves behind matters.
  Run({"call", "--db", "p.db", "OVRAServer.PrivateServer", "UserRight2", "ProjectName=SALES", "UserName=ALICE"});
  // With --tail 1 the test also requires that the refusal is the newest record.
  ProcessResult log = Run({"log", "--tail", "1"});
  EXPECT_NE(log.Out.find("From Server Error Information"), std::string::npos) << log.Out;
  EXPECT_NE(log.Out.find("not logged on as ALICE"), std::string::npos) << log.Out;
}

TEST_F(DadazCommandTest, TheEmbeddedDemoRunsToTheEnd) {
  ProcessResult r = Run({"demo"});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("figures: rows 100000, blocks 50, paging "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("SALES.DELETE    refused"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("CANCELLED  (edited)"), std::string::npos) << r.Out;
  // The demo provokes refusals on purpose, and none of them may appear as an error or audit line
  // on standard error.
  EXPECT_EQ(r.Err, "");
  // The demo's refused log-on and rights are logged in its own scratch folder, not the user's log.
  EXPECT_FALSE(std::filesystem::exists(Log()));
}

}  // namespace
}  // namespace dadaz::cli

namespace dadaz::cli {
namespace {

using testing::BackgroundProcess;

// An application server on 127.0.0.1 with a port the kernel chose, stopped with the fixture.
class DadazRemoteTest : public DadazCommandTest {
 protected:
  // Starts program (dadaz appserver or dadaz-appserver) and returns its host string.
  std::string Start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    // The extra entries come after the base ones, which already set DADAZ_PRIVATE_DB to nothing.
    // Tests that pass a database here need the later entry to count.
    std::vector<std::string> all = Env();
    all.insert(all.end(), env.begin(), env.end());
    // A second Start in one test launches the new server before the assignment drops the old one.
    // They do not collide as long as both listen on port 0.
    m_Server = std::make_unique<BackgroundProcess>(program, args, m_Dir.Path(), all);
    // The port is known only from this line, and waiting for it also makes sure that the server
    // accepts connections before a test goes on.
    const std::string line = m_Server->WaitForLine("listening on ", std::chrono::seconds(30));
    EXPECT_FALSE(line.empty()) << "the server did not start";
    return "grpc://" + line.substr(line.find("on ") + 3);
  }
  // Stops the server before the fixture is destroyed, while the temporary folder that holds its
  // database still exists.
  void TearDown() override { m_Server.reset(); }

  std::unique_ptr<BackgroundProcess> m_Server;
};

TEST_F(DadazRemoteTest, TheDemoRunsAgainstARealApplicationServer) {
  const std::string db = m_Dir.Path() + "/served.db";
  // The server opens its database at start: it must exist.
  ASSERT_EQ(Run({"user", "init", "--db", db}).Exit, 0);
  const std::string host = Start(DADAZ_PROGRAM, {"appserver", "--db", db, "--listen", "127.0.0.1:0"});
  // The demo gets the server's own database file besides the host, since a remote run needs both
  // options.
  ProcessResult r = Run({"demo", "--host", host, "--db", db});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("against the application server " + host), std::string::npos);
  EXPECT_NE(r.Out.find("figures: rows 100000, blocks 50, paging "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("ORDERS.EXPORT   refused"), std::string::npos) << r.Out;
  // The client's run must leave the server up; a crash after the last answer would otherwise go
  // unnoticed.
  EXPECT_TRUE(m_Server->Running());
}

TEST_F(DadazRemoteTest, TheDemoRunsAgainstDadazAppserverWithItsPluginsAndNamesAMissingClass) {
  const std::string db = m_Dir.Path() + "/served.db";
  ASSERT_EQ(Run({"user", "init", "--db", db}).Exit, 0);
  const struct {
    // The second case leaves out the demo plugin, so the server starts normally but lacks the
    // class the demo needs.
    std::vector<std::string> plugins;
    int exit;
    std::string expected;  // in the output (exit 0) or in the error (exit 1)
  } cases[] = {
      {{DADAZ_PLUGIN, DADAZ_DEMO_PLUGIN}, 0, "figures: rows 100000, blocks 50, paging "},
      {{DADAZ_PLUGIN}, 1, "lacks the classes Demo.OrderServer ("},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
    // The option is repeated once per plugin: two plugins give "--plugin A --plugin B".
    for (const std::string& plugin : c.plugins) args.insert(args.end(), {"--plugin", plugin});
    const std::string host = Start(DADAZ_APPSERVER_PROGRAM, args, {"DADAZ_PRIVATE_DB=" + db});
    ProcessResult r = Run({"demo", "--host", host, "--db", db});
    EXPECT_EQ(r.Exit, c.exit) << r.Out << r.Err;
    // On success the expected text is in the standard output, on failure in the error line, so the
    // exit status picks the stream.
    EXPECT_NE((c.exit == 0 ? r.Out : r.Err).find(c.expected), std::string::npos) << r.Out << r.Err;
    EXPECT_TRUE(m_Server->Running());
  }
}

TEST_F(DadazRemoteTest, LoginAndCallReachTheServerThroughTheHostString) {
  MakeDatabase();
  // The relative "p.db" works because the server is started in the same folder in which
  // MakeDatabase ran.
  const std::string host = Start(DADAZ_PROGRAM, {"appserver", "--db", "p.db", "--listen", "127.0.0.1:0"});
  // No --db is passed: the user can only be found in the server's database, which shows that the
  // log-on went through the host string.
  ProcessResult login = Run({"login", "--host", host, "--user", "alice"}, "wonder\n");
  EXPECT_EQ(login.Exit, 0) << login.Err;
  EXPECT_NE(login.Out.find("HostString     \"" + host + "\""), std::string::npos) << login.Out;
  EXPECT_NE(login.Out.find("RunMode        \"True\""), std::string::npos) << login.Out;
  ProcessResult call = Run({"call", "--host", host, "--user", "alice", "OVRAServer.PrivateServer", "UserRight2",
                            "ProjectName=SALES", "UserName=alice"},
                           "wonder\n");
  EXPECT_EQ(call.Exit, 0) << call.Err;
  // The same rights text as in the local call test, so the way to the server must not change the
  // answer.
  EXPECT_NE(call.Out.find("\"110\""), std::string::npos) << call.Out;
  // A wrong password at a reachable server gives status 1; status 3 is kept for a server that
  // cannot be reached.
  EXPECT_EQ(Run({"login", "--host", host, "--user", "alice"}, "guess\n").Exit, 1);
}

TEST_F(DadazRemoteTest, ThePrivateServerServesAsAPluginOfDadazAppserver) {
  MakeDatabase();
  // The plugin has no database option on this command line and learns its database from the
  // environment.
  const std::string host = Start(DADAZ_APPSERVER_PROGRAM, {"--listen", "127.0.0.1:0", "--plugin", DADAZ_PLUGIN},
                                 {"DADAZ_PRIVATE_DB=" + m_Dir.Path() + "/p.db"});
  ProcessResult login = Run({"login", "--host", host, "--user", "alice"}, "wonder\n");
  EXPECT_EQ(login.Exit, 0) << login.Out << login.Err;
  EXPECT_NE(login.Out.find("FullUserName   \"Alice Example\""), std::string::npos) << login.Out;
}

// The JSON records of a log file, one a line.
std::vector<nlohmann::json> JsonLines(const std::string& path) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The false argument turns exceptions off: a broken line yields a discarded value, which the
    // next check reports together with its text while the rest of the file is still read.
    records.push_back(nlohmann::json::parse(line, nullptr, false));
    EXPECT_FALSE(records.back().is_discarded()) << line;
  }
  return records;
}

TEST_F(DadazRemoteTest, LogOnsAreAuditedAsJsonLinesAndSighupReopensTheLogFile) {
  MakeDatabase();
  const std::string log = m_Dir.Path() + "/host.log";
  const std::string host = Start(DADAZ_APPSERVER_PROGRAM,
                                 {"--listen", "127.0.0.1:0", "--plugin", DADAZ_PLUGIN, "--log-format", "json",
                                  "--log-file", log},
                                 {"DADAZ_PRIVATE_DB=" + m_Dir.Path() + "/p.db"});
  EXPECT_EQ(Run({"login", "--host", host, "--user", "alice"}, "wonder\n").Exit, 0);
  EXPECT_EQ(Run({"login", "--host", host, "--user", "bob"}, "guess\n").Exit, 1);
  // Renaming does not affect the server's open file: it goes on writing to the renamed file until
  // SIGHUP makes it open the old name again.
  std::filesystem::rename(log, log + ".1");
  ASSERT_TRUE(m_Server->Signal(SIGHUP));
  // The reopened file's first line says so; wait for it rather than for a time.
  for (int i = 0; i < 3000 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Run({"login", "--host", host, "--user", "alice"}, "wonder\n").Exit, 0);
  ASSERT_TRUE(m_Server->Running()) << "SIGHUP does not end the host";

  const auto before = JsonLines(log + ".1");
  const auto after = JsonLines(log);
  // Keeps only the log-on records; start-up and reopening messages in the same file would upset
  // the counts below.
  auto audits = [](const std::vector<nlohmann::json>& records) {
    std::vector<nlohmann::json> out;
    for (const auto& r : records) {
      if (r.contains("fields") && r["fields"].value("audit", "") == "logon") out.push_back(r);
    }
    return out;
  };
  const auto rotated = audits(before);
  // Exactly the two log-ons made before the rename, in order: alice accepted, then bob refused.
  // The third belongs to the new file.
  ASSERT_EQ(rotated.size(), 2u) << log;
  EXPECT_EQ(rotated[0]["fields"]["outcome"], "succeeded");
  EXPECT_EQ(rotated[0]["level"], "notice");
  EXPECT_NE(rotated[0]["message"].get<std::string>().find("for user id \"alice\" from \"ipv4:127.0.0.1:"),
            std::string::npos) << rotated[0];
  EXPECT_EQ(rotated[1]["fields"]["outcome"], "refused");
  EXPECT_EQ(rotated[1]["level"], "warning");
  // Times are in UTC with milliseconds and of fixed width, such as 2026-12-22T01:02:03.456Z.
  EXPECT_TRUE(std::regex_match(rotated[1]["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  const auto fresh = audits(after);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0]["fields"]["outcome"], "succeeded");
  ASSERT_FALSE(after.empty());
  // The message about reopening must be the first record of the new file; the wait above relies on
  // the file appearing with it.
  EXPECT_EQ(after.front()["message"], "SIGHUP: log file opened again");
  // "guess" was typed as bob's password before the rename, so only the older file could contain
  // it.
  for (const auto& r : before) EXPECT_EQ(r.dump().find("guess"), std::string::npos) << "no password is logged";
}

TEST_F(DadazRemoteTest, StatusShowsEachHostsFiguresFromItsMetricsAddress) {
  MakeDatabase();
  const std::string host = Start(DADAZ_APPSERVER_PROGRAM,
                                 {"--listen", "127.0.0.1:0", "--plugin", DADAZ_PLUGIN, "--metrics-listen", "127.0.0.1:0"},
                                 {"DADAZ_PRIVATE_DB=" + m_Dir.Path() + "/p.db"});
  // The metrics address has a port of its own, also chosen by the kernel, and is announced on a
  // separate line.
  const std::string line = m_Server->WaitForLine("metrics on ", std::chrono::seconds(30));
  ASSERT_FALSE(line.empty());
  const std::string metrics = line.substr(line.find("http://"));
  // One accepted and one refused log-on, made before the figures are read, give the exact counts
  // of 1 and 1 expected below.
  EXPECT_EQ(Run({"login", "--host", host, "--user", "alice"}, "wonder\n").Exit, 0);
  EXPECT_EQ(Run({"login", "--host", host, "--user", "alice"}, "guess\n").Exit, 1);

  const ProcessResult json = Run({"status", "--json", metrics});
  EXPECT_EQ(json.Exit, 0) << json.Err;
  const nlohmann::json answer = Json(json)["hosts"][0];
  EXPECT_EQ(answer["state"], "SERVING");
  EXPECT_EQ(answer["logons"]["succeeded"], 1) << answer;
  EXPECT_EQ(answer["logons"]["refused"], 1) << answer;
  // A lower bound only: two log-ons mean at least two calls, and the number a log-on takes is not
  // fixed here.
  EXPECT_GE(answer["calls_total"].get<int>(), 2) << answer;
  // A cause that has not occurred must still be reported as 0. If the label were missing, the
  // lookup would give null and the comparison would fail.
  EXPECT_EQ(answer["refusals"]["client_quota"], 0);

  // One good address and one on which nothing should listen. The good host must still be shown in
  // full, while the exit status reports the other.
  const ProcessResult text = Run({"status", metrics, "http://127.0.0.1:1"});
  EXPECT_EQ(text.Exit, 3) << "one host cannot be reached";
  EXPECT_NE(text.Out.find(metrics + ": SERVING, up "), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("  log-ons: "), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("succeeded 1"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("http://127.0.0.1:1: cannot be reached: "), std::string::npos) << text.Out;
  // Status 1 and not 2: the parser takes any text as an address, and the scheme is checked only
  // when the action runs.
  EXPECT_EQ(Run({"status", "ftp://x"}).Exit, 1);

#ifdef DADAZ_PROMTOOL
  // The real host's whole output, the private server's figures in it, passes promtool's lint.
  httplib::Client scraper(metrics);
  const httplib::Result scraped = scraper.Get("/metrics");
  ASSERT_TRUE(scraped);
  EXPECT_NE(scraped->body.find("dadaz_private_server_db_operation_duration_seconds_count{backend=\"sqlite\"}"),
            std::string::npos);
  // The scraped text is fed to promtool on standard input.
  const ProcessResult lint = RunProcess(DADAZ_PROMTOOL, {"check", "metrics"}, scraped->body, m_Dir.Path(), {});
  EXPECT_EQ(lint.Exit, 0) << lint.Out << lint.Err;
#endif
}

TEST_F(DadazCommandTest, AdministrationChangesAreAuditedWithTheOperator) {
  ASSERT_EQ(Run({"user", "add", "--db", "p.db", "carol"}, "pa55-word\n").Exit, 0);
  const ProcessResult grant = Run({"user", "grant", "--db", "p.db", "carol", "SALES.VIEW"});
  ASSERT_EQ(grant.Exit, 0);
  // The audit record goes to standard error, leaving standard output to the result. The pattern
  // runs from the start to the final line feed, so the record must be the only thing written
  // there.
  EXPECT_TRUE(std::regex_search(grant.Err, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z NOTICE dadaz: )"
                                                      R"(administration: rights granted SALES.VIEW for user id "carol" )"
                                                      R"(audit="admin" operator="uid \d+.*" database=".*p.db"\n$)")))
      << grant.Err;
  const ProcessResult removed = Run({"user", "remove", "--db", "p.db", "carol"});
  EXPECT_NE(removed.Err.find("administration: user removed for user id \"carol\""), std::string::npos) << removed.Err;
}

TEST_F(DadazRemoteTest, APluginWithoutADatabaseKeepsTheHostFromStarting) {
  // The two ways to have no database: the variable is empty, or it names a file that does not
  // exist.
  for (const std::string& db : {std::string(), m_Dir.Path() + "/missing.db"}) {
    std::vector<std::string> env = Env();
    env.push_back("DADAZ_PRIVATE_DB=" + db);
    // Run in the foreground with a limit of 30 seconds, because the host is expected to end by
    // itself; one that started after all would otherwise hold up the test.
    ProcessResult r = RunProcess(DADAZ_APPSERVER_PROGRAM, {"--listen", "127.0.0.1:0", "--plugin", DADAZ_PLUGIN}, "",
                                 m_Dir.Path(), env, std::chrono::seconds(30));
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_NE(r.Err.find("failed to register"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("DADAZ_PRIVATE_DB"), std::string::npos) << r.Err;
  }
  // The built-in server refuses alike, and creates no file.
  ProcessResult r = Run({"appserver", "--db", "missing.db", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(r.Exit, 1) << r.Err;
  EXPECT_NE(r.Err.find("missing.db"), std::string::npos) << r.Err;
  // A mistyped path must not leave an empty database behind, which the next start would accept.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() + "/missing.db"));
}

TEST_F(DadazRemoteTest, AHostThatCannotBeReachedOrParsedFails) {
  MakeDatabase();
  // Exit status 3: the way to the server failed; 1: the host string is wrong (nothing was sent).
  const struct {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"login", "--host", "grpc://127.0.0.1:1", "--user", "alice"}, 3},
      {{"call", "--host", "grpc://127.0.0.1:1", "Demo.OrderServer", "GetOrder", "OrderNo:long=5"}, 3},
      {{"login", "--host", "ftp://x", "--user", "alice"}, 1},
  };
  for (const auto& c : cases) {
    // All cases get a password on standard input, including the call, which has no user and does
    // not need one.
    ProcessResult r = Run(c.args, "wonder\n");
    EXPECT_EQ(r.Exit, c.exit) << c.args[2] << ": " << r.Out << r.Err;
    // gRPC's own log lines start with a level letter and four digits, such as "E0102 ". The user
    // should see only the command's error line.
    EXPECT_FALSE(std::regex_search(r.Err, std::regex("(^|\n)[EWID][0-9]{4} "))) << "a raw gRPC log line: " << r.Err;
    // The login command checks that the host can be reached before it tries the log-on, so an
    // unreachable server must never be reported as a refusal.
    EXPECT_EQ(r.Out.find("refused"), std::string::npos) << "not a refused log-on: " << r.Out;
  }
  // A missing option is a usage error with status 2, found before any attempt to connect, which
  // would have given 3.
  EXPECT_EQ(Run({"demo", "--host", "grpc://127.0.0.1:1"}).Exit, 2) << "--host needs --db";
}

}  // namespace
}  // namespace dadaz::cli
