/*
 * Turns a host's command line into the settings its server starts with. AddHostOptions ties each
 * option to a field of ProgramOptions, CLI11 writes the parsed values through those bindings, and
 * ServerOptionsOf then converts the filled struct into ServerOptions. The ProgramOptions object
 * must therefore outlive the parse, and the conversion must come after it. Ranges and address
 * forms are checked while parsing; the limits that depend on two options at once are settled in
 * the conversion. The two help functions only return text for the end of --help.
 */
#include "appserver/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>
#include <thread>

#include "appserver/listen_check.h"
#include "appserver/trusted_proxies.h"
#include "appserver/usage.h"
#include "dadaz/common/ustring.h"

namespace dadaz::appserver {

namespace {

// Rounds to the nearest millisecond instead of cutting off: 0.0016 s becomes 2 ms, not 1. A value
// below half a millisecond becomes 0, which the lease, idle and age options document as "never".
// The largest value the option checks let through, 1e7 s, gives 1e10 ms, which needs the 64-bit
// type.
std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

}  // namespace

// The defaults shown in --help are not written here: capture_default_str() reads the bound field
// when the option is added, so a caller that wants other defaults must set them in o before this
// call. The check functions follow CLI11's convention that an empty string accepts the value and
// any other string is the error text.
void AddHostOptions(CLI::App& app, ProgramOptions& o) {
  // One range for the four options given in seconds; fractions are allowed, and the top is about
  // 115 days.
  const CLI::Range seconds(0.0, 1e7);
  app.add_option("--listen", o.Listen, "address to listen on, HOST:PORT ([V6]:PORT); port 0: any free port")
      ->type_name("HOST:PORT")
      ->capture_default_str()
      ->check([](const std::string& value) { return ListenAddressProblem(value); });
  app.add_option("--plugin", o.Plugins, "load server object classes from a plugin (repeatable)")->type_name("LIB.so");
  app.add_option("--export", o.Exports,
                 "serve one of the library's own classes (DADAz.Client, DADAz.Pack, DADAz.Cursor, RDS.DataSpace, "
                 "DADAZObject.DADAZProxy, VantorERP.ClientProxy) to remote callers too (repeatable; not served "
                 "otherwise)")
      ->type_name("PROGID");
  CLI::Option* cert =
      app.add_option("--tls-cert", o.TlsCert, "PEM certificate chain: serve TLS (with --tls-key)")->type_name("FILE");
  CLI::Option* key = app.add_option("--tls-key", o.TlsKey, "PEM private key of the certificate")->type_name("FILE");
  // Required both ways, so either file alone is a parsing error. --tls-client-ca below needs only
  // the certificate, and through it the key as well.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--tls-client-ca", o.TlsClientCa,
                 "PEM certificate authorities: require a client certificate signed by one of them (with --tls-cert)")
      ->type_name("FILE")
      ->needs(cert);
  app.add_flag("--insecure", o.Insecure, "allow listening beyond loopback without TLS (passwords travel in clear)");
  app.add_option("--trusted-proxy", o.TrustedProxies,
                 "a balancer whose connections name their client (x-forwarded-for, dadaz-client-identity): the "
                 "identity of its TLS client certificate (needs --tls-client-ca), or, only where balancer and "
                 "hosts share one machine without TLS, an address or network ADDRESS/BITS; per-client limits "
                 "and sessions then apply to that client (repeatable; default none, the headers are ignored)")
      ->type_name("NAME|ADDRESS")
      ->check([](const std::string& value) { return TrustedProxies::Problem(value); });
  app.add_option("--max-connections-per-source", o.MaxConnectionsPerSource,
                 "connections one address may have open at once; more are closed as they come (0: no limit; "
                 "the addresses of --trusted-proxy and --unlimited-source are not limited)")
      ->type_name("N")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(0, 1 << 24));
  app.add_option("--unlimited-source", o.UnlimitedSources,
                 "an address or network ADDRESS/BITS whose connections are not limited, such as a balancer "
                 "trusted by its certificate (repeatable)")
      ->type_name("ADDRESS")
      ->check([](const std::string& value) { return TrustedProxies::Problem(value); });
  // The field is an int, so the range ends at the largest int.
  app.add_option("--max-message-bytes", o.MaxMessageBytes, "largest message received or sent")
      ->type_name("BYTES")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(1024, std::numeric_limits<int>::max()));
  // By the rule in the help text, a RATIO of 32 lets a 1 MiB request decode to 64 MiB (the floor)
  // and a 4 MiB request to 128 MiB. The lower bound is written uint32_t{1} because CLI::Range
  // deduces a single type from both bounds; a plain 1 would not compile beside an unsigned
  // maximum.
  app.add_option("--decode-ratio", o.DecodeRatio,
                 "the values of a request of S bytes may take max(64 MiB, RATIO * S) bytes once decoded; a larger "
                 "request is refused")
      ->type_name("RATIO")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(uint32_t{1}, remote::DecodeBudget::kMaxRatio));
  app.add_option("--memory-quota", o.MemoryQuotaMiB, "MiB that gRPC may hold for all connections and calls")
      ->type_name("MIB")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(16, 1 << 24));
  app.add_option("--lease", o.LeaseSeconds, "release an object not called for this many seconds (0: never)")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(seconds);
  app.add_option("--max-objects", o.MaxObjects, "objects held at once")
      ->type_name("N")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(1, 1 << 24));
  // Not compared with --max-objects here, since either may be parsed first; ServerOptionsOf lowers
  // it when it is the larger.
  app.add_option("--max-objects-per-peer", o.MaxObjectsPerPeer,
                 "objects one client (TLS identity, else address) may hold at once")
      ->type_name("N")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(1, 1 << 24));
  app.add_option("--max-threads", o.MaxThreads, "threads that run the objects' calls")
      ->type_name("N")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(1, 4096));
  // A fraction above 1 is accepted and lets one client queue more work than there are threads.
  // ServerOptionsOf turns it into a whole number of calls.
  app.add_option("--client-share", o.ClientShare,
                 "creations and calls one client (TLS identity, else address) may have running or queued at once, "
                 "as a fraction of --max-threads (at least 1); beyond it a call is refused at once as busy "
                 "(0x8004500B). A call that never returns holds one unit of its own client's share until it returns")
      ->type_name("FRACTION")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(0.0001, 64.0));
  app.add_option("--max-streams", o.MaxStreams,
                 "calls one connection may have under way at once (more wait in the client)")
      ->type_name("N")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(CLI::Range(1, 1 << 20));
  app.add_option("--connection-idle", o.ConnectionIdleSeconds,
                 "close a connection without a call for this many seconds (0: never)")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(seconds);
  app.add_option("--connection-age", o.ConnectionAgeSeconds,
                 "close every connection after this many seconds, calls under way given a minute more; clients "
                 "reconnect (0: never)")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(seconds);
  app.add_option("--shutdown-grace", o.ShutdownGraceSeconds,
                 "on SIGTERM, seconds for the calls and objects under way to finish")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(IsNumber())
      ->check(seconds);
  app.add_flag("--verbose", o.Verbose, "also show gRPC's informational log lines");
  // An option given twice (in the settings file and on the command line, or twice on one line)
  // takes its last value; the repeatable ones collect every value.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() == 1) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // No default is captured, so the help names it in words. The bound string stays empty when the
  // option is not given, and CLI11 does not run the check on a value nobody gave, so empty need
  // not be in the list. The names must match in exact case.
  app.add_option("--log-format", o.LogFormat,
                 "how log lines are written: text (RFC 3339 time, level, message), json (one object a line: time, "
                 "level, program, message, fields) or journal (<N> level prefix, no time); default journal when "
                 "standard error is journald's stream ($JOURNAL_STREAM), else text")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json", "journal"}));
  app.add_option("--log-file", o.LogFile,
                 "append log lines to FILE instead of standard error; SIGHUP opens it again (after logrotate)")
      ->type_name("FILE");
  app.add_option("--metrics-listen", o.MetricsListen,
                 "serve the operator's address over HTTP on HOST:PORT (port 0: any free port): /metrics for "
                 "Prometheus, /healthz, and a status page at /; off by default")
      ->type_name("HOST:PORT")
      ->check([](const std::string& value) {
        // The parts of the split address are dropped here; the call is made only for the exception
        // it raises on a malformed address, whose text becomes the parsing error. Only
        // std::invalid_argument is translated, so another exception type would leave the parser as
        // it is.
        try {
          SplitListenAddress(value);
          return std::string();
        } catch (const std::invalid_argument& e) {
          return std::string(e.what());
        }
      });
}

// The defaults named in this text (32, 300000, 64) are typed in, not taken from constants, so a
// change to one of them has to be repeated here.
std::string HostEnvironmentHelp() {
  return "Environment:\n"
         "  DADAZ_PRIVATE_DB         database of the private server, where it is served\n"
         "  DADAZ_ERROR_LOG          the error log file of the library (default $XDG_STATE_HOME/vantor/error.log,\n"
         "                           else ~/.local/state/vantor/error.log)\n"
         "  DADAZ_REGISTRY           the per-user registry file of the library\n"
         "  DADAZ_TLS_CA_FILE        CA certificates for objects that call other hosts over TLS\n"
         "  DADAZ_TLS_CERT_FILE, DADAZ_TLS_KEY_FILE  client certificate and key (mode 0600) they present\n"
         "  DADAZ_REMOTE_TIMEOUT_MS  default deadline of such calls\n"
         "  DADAZ_DECODE_RATIO       the decode ratio of such calls' replies (default 32)\n"
         "  DADAZ_REMOTE_IDLE_MS     how long such a connection stays open after its last call (default 300000)\n"
         "  DADAZ_PYTHON_MODULES     the Python modules the Python plugin imports (names separated by commas)\n"
         "  DADAZ_PYTHON_ARENA_CACHE_MB  memory of dropped Python objects kept for new ones (default 64, 0: none)\n"
         "  GRPC_VERBOSITY, GRPC_TRACE  gRPC's own diagnostics (shown with --verbose)\n";
}

// Fixed text too: a change to the signals, the exit codes or the printed lines has to be made here
// by hand.
std::string HostExitStatusHelp() {
  return "Logs: SIGHUP opens the --log-file again; the error log is opened for each record, so a rotated one "
         "is followed at once.\n"
         "Stopping: SIGTERM or SIGINT turns the health service NOT_SERVING and refuses new objects; the calls "
         "and objects under way go on until every object is released or --shutdown-grace has passed; a second "
         "signal ends the wait.\n"
         "Exit status: 0 stopped by a signal after every call finished; 1 could not start (plugin, address, TLS "
         "files), or calls were still running when the wait ended (they were cancelled); 2 bad usage.\n"
         "Once it serves, prints one line \"listening on HOST:PORT\" (with \" (TLS)\" appended when it serves TLS, "
         "\" (TLS, client certificates)\" when it requires them) to standard output, and with --metrics-listen a "
         "second line \"metrics on http://HOST:PORT\".\n";
}

// Expects values that have passed the option checks and does not repeat them: a negative count
// would become a huge size_t in the casts. Plugins, the shutdown grace, verbosity, logging and the
// metrics address have no place in the result, so the caller must take them from ProgramOptions
// itself.
ServerOptions ServerOptionsOf(const ProgramOptions& o) {
  ServerOptions s;
  s.Listen = o.Listen;
  s.TlsCertFile = o.TlsCert;
  s.TlsKeyFile = o.TlsKey;
  s.TlsClientCaFile = o.TlsClientCa;
  s.AllowInsecure = o.Insecure;
  s.TrustedProxyNetworks = o.TrustedProxies;
  s.MaxConnectionsPerSource = static_cast<size_t>(o.MaxConnectionsPerSource);
  s.UnlimitedSources = o.UnlimitedSources;
  s.MaxMessageBytes = o.MaxMessageBytes;
  s.DecodeRatio = o.DecodeRatio;
  // Widened before the shift: the default of 2048 MiB is 2^31 bytes, one more than an int can
  // hold. The largest accepted value, 2^24 MiB, gives 2^44 bytes.
  s.MemoryQuotaBytes = static_cast<size_t>(o.MemoryQuotaMiB) << 20;
  s.ConnectionIdle = Millis(o.ConnectionIdleSeconds);
  s.ConnectionAge = Millis(o.ConnectionAgeSeconds);
  s.Objects.Lease = Millis(o.LeaseSeconds);
  s.Objects.MaxObjects = static_cast<size_t>(o.MaxObjects);
  // One client's limit cannot exceed the host's: with --max-objects 100 and the default of 1024
  // per client, both become 100.
  s.Objects.MaxObjectsPerPeer = static_cast<size_t>(std::min(o.MaxObjectsPerPeer, o.MaxObjects));
  s.Objects.MaxThreads = static_cast<size_t>(o.MaxThreads);
  // The defaults give 0.25 * 256 = 64. The smallest fraction, 0.0001 of 256 threads, rounds to 0
  // and is raised to 1, as a client with a share of 0 could run nothing.
  s.Objects.MaxWorkPerPeer = static_cast<size_t>(std::max<long long>(1, std::llround(o.ClientShare * o.MaxThreads)));
  s.MaxStreamsPerConnection = o.MaxStreams;
  // As many threads as the machine has processors, but at least 4 and at most MaxThreads: 16
  // processors give 16, and --max-threads 2 gives 2. hardware_concurrency() may return 0 when the
  // number is unknown; the 4 covers that as well.
  s.Objects.MinThreads = std::min<size_t>(s.Objects.MaxThreads, std::max(4u, std::thread::hardware_concurrency()));
  for (const std::string& name : o.Exports) s.Objects.Exports.push_back(FromUtf8(name));
  return s;
}

}  // namespace dadaz::appserver
