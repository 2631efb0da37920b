// krondo_load: measures krondod under load next to a bare gRPC forwarding server.

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/load/load_messages.h"
#include "bench/load/load_options.h"
#include "bench/load/open_file_limit.h"
#include "bench/load/report.h"
#include "bench/load/scenarios.h"
#include "bench/load/server_process.h"

namespace krondo::load {
namespace {

// Passed to ServerProcess::start for both servers, together with a text each server prints once it
// listens.
constexpr auto kStartTimeout = std::chrono::seconds(30);
// Workloads of the startup manifest, spread over the agents of the update run.
constexpr std::size_t kManifestWorkloads = 100;

enum class ServerKind { Krondod, Baseline };

const char* name_of(ServerKind kind) {
  return kind == ServerKind::Krondod ? "krondod" : "baseline";
}

// A folder of its own for the startup manifest, removed at the end.
class ScratchDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the path of the
  // created folder; on failure the errno goes into the exception, which main reports.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "krondo_load_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                              std::error_code(errno, std::generic_category()));
    path_ = pattern;
  }
  // Removal errors are ignored so that the destructor never throws.
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A krondod given with --address is measured as it runs, with whatever --pid came along; otherwise
// krondod is started with the startup manifest.
std::expected<std::unique_ptr<ServerProcess>, std::string> server_for(ServerKind kind,
                                                                      const LoadOptions& options,
                                                                      const std::string& manifest) {
  if (kind == ServerKind::Krondod) {
    if (options.address) return ServerProcess::running(*options.address, options.pid);
    return ServerProcess::start(options.krondod_path, {"-k", "-a", "{address}", "-c", manifest},
                                "INSECURE MODE", kStartTimeout);
  }
  // The baseline is always started here, even when krondod is given by --address, and it gets no
  // manifest.
  return ServerProcess::start(options.baseline_path, {"--address", "{address}"},
                              "forwarding baseline listening on", kStartTimeout);
}

Metrics measure(ServerKind kind, const LoadOptions& options, const std::string& manifest) {
  std::cerr << fmt::format("{}: starting\n", name_of(kind));
  auto server = server_for(kind, options, manifest);
  // A server that cannot be had yields one failed "server" metric in place of every scenario's
  // figures.
  if (!server) return {failed_metric("server", "server process", "", server.error())};
  Metrics metrics;
  for (const Scenario scenario : options.scenarios) {
    Metrics measured;
    switch (scenario) {
      case Scenario::Idle:
        std::cerr << fmt::format(
            "{}: idle agents{}\n", name_of(kind),
            (*server)->pid() ? "" : " skipped: no --pid to read memory and CPU");
        measured = run_idle_scenario((*server)->address(), (*server)->pid(), options);
        break;
      case Scenario::Fanout:
        std::cerr << fmt::format("{}: state fan-out\n", name_of(kind));
        measured = run_fanout_scenario((*server)->address(), options);
        break;
      case Scenario::Update:
        std::cerr << fmt::format("{}: updates\n", name_of(kind));
        measured = run_update_scenario((*server)->address(), kind == ServerKind::Krondod, options);
        break;
    }
    std::ranges::move(measured, std::back_inserter(metrics));
    // The server is checked after every scenario; once it has stopped, the remaining scenarios are
    // not run and a "server" failure is recorded.
    if (auto running = (*server)->check_running(); !running) {
      metrics.push_back(failed_metric("server", "server process", "", running.error()));
      break;
    }
  }
  return metrics;
}

int run(int argc, char** argv) {
  // KRONDOD_BINARY and BASELINE_BINARY are macros that give the default program paths.
  auto options = parse_options(argc, argv, KRONDOD_BINARY, BASELINE_BINARY);
  if (!options) {
    (options.error().status == 0 ? std::cout : std::cerr) << options.error().text;
    return options.error().status;
  }
  // Failing to raise the limit is only warned about; the run goes on.
  if (auto raised = raise_open_file_limit(); !raised) {
    std::cerr << "warning: cannot raise the open-file limit: " << raised.error() << '\n';
  }
  ScratchDir scratch;
  const std::string manifest = (scratch.path() / "startup-manifest.yaml").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // krondod is started with it.
  std::ofstream(manifest) << startup_manifest(kManifestWorkloads, kWorkloadAgents, 'a');

  RunResults results;
  // krondod is measured before the baseline, and each server object is released when measure
  // returns, before the next one is made.
  results.krondod = measure(ServerKind::Krondod, *options, manifest);
  results.baseline = measure(ServerKind::Baseline, *options, manifest);
  print_report(results, std::cout);
  if (options->json_path) {
    if (auto written = write_json_report(results, *options->json_path); !written) {
      std::cerr << written.error() << '\n';
      return 1;
    }
  }
  // Any failed figure gives exit status 1, even though the report was printed.
  return has_failures(results) ? 1 : 0;
}

}  // namespace
}  // namespace krondo::load

int main(int argc, char** argv) {
  // Exceptions such as ScratchDir's filesystem_error end the program with a message and status 1.
  try {
    return krondo::load::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "krondo_load: " << error.what() << '\n';
    return 1;
  }
}
