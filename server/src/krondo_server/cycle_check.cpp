#include "server/src/krondo_server/cycle_check.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/src/logging/log.h"

namespace krondo::server::cycle_check {
namespace {

constexpr std::string_view kTarget = "krondod::krondo_server::cycle_check";

// Names are borrowed from the state or the start list, which outlive the search.
using Name = const std::string*;

std::vector<Name> sorted_start_names(
    const common::State& state, const std::optional<std::span<const std::string>>& start_nodes) {
  std::vector<Name> names;
  if (start_nodes) {
    names.reserve(start_nodes->size());
    for (const std::string& name : *start_nodes) names.push_back(&name);
  } else {
    names.reserve(state.workloads.size());
    for (const auto& [name, workload] : state.workloads) names.push_back(&name);
  }
  std::ranges::sort(names, [](Name left, Name right) { return *left < *right; });
  return names;
}

class Search {
 public:
  Search(const common::State& state, bool tracing) : state_(state), tracing_(tracing) {
    visited_.reserve(state.workloads.size());
    on_path_.reserve(state.workloads.size());
  }

  std::optional<std::string> run(const std::vector<Name>& start_names) {
    for (Name start : start_names) {
      if (visited_.contains(*start)) continue;
      if (tracing_) log::trace(kTarget, "searching for workload = '{}'", *start);
      stack_.push_back(start);
      if (auto cycle = search_from_stack()) return cycle;
    }
    return std::nullopt;
  }

 private:
  // The top of the stack is the back of `stack_`.
  std::optional<std::string> search_from_stack() {
    while (!stack_.empty()) {
      const std::string& head = *stack_.back();
      const auto workload = state_.workloads.find(head);
      if (workload == state_.workloads.end()) {
        if (tracing_) {
          log::trace(kTarget, "workload '{}' is skipped because it is not part of the state.",
                     head);
        }
        stack_.pop_back();
        continue;
      }
      // On its first visit a workload stays on the stack, below its dependencies; when the
      // search comes back to it, it leaves the stack and the path.
      if (!visited_.contains(head)) {
        if (tracing_) log::trace(kTarget, "visit '{}'", head);
        visited_.insert(head);
        on_path_.insert(head);
      } else {
        if (tracing_) log::trace(kTarget, "remove '{}' from path", head);
        // A name that entered the stack twice before its visit has left the path already when
        // its older entry comes up; then nothing changes.
        on_path_.erase(head);
        stack_.pop_back();
      }
      if (auto cycle = follow_dependencies(workload->second)) return cycle;
    }
    return std::nullopt;
  }

  std::optional<std::string> follow_dependencies(const common::StoredWorkloadSpec& workload) {
    // The map holds the names in ascending order; pushed in that order, the greatest name is
    // searched first.
    for (const auto& [dependency, condition] : workload.dependencies) {
      if (!visited_.contains(dependency)) {
        stack_.push_back(&dependency);
      } else if (on_path_.contains(dependency)) {
        log::debug(kTarget, "workload '{}' is part of a cycle.", dependency);
        return dependency;
      }
    }
    return std::nullopt;
  }

  const common::State& state_;
  const bool tracing_;
  std::unordered_set<std::string_view> visited_;
  // The names on the current search path. Each name enters it once, at its visit, so a set
  // answers "is it on the path" without a scan of a path that may be as long as the state.
  std::unordered_set<std::string_view> on_path_;
  std::vector<Name> stack_;
};

}  // namespace

std::optional<std::string> dfs(const common::State& state,
                               std::optional<std::span<const std::string>> start_nodes) {
  // Checked once: the search may write several records per workload.
  const bool tracing = log::enabled(log::Level::Trace, kTarget);
  if (tracing) {
    if (start_nodes) {
      log::trace(kTarget, "Execute cyclic dependency check with start_nodes = {}", *start_nodes);
    } else {
      log::trace(kTarget, "Execute cyclic dependency check with start_nodes = None");
    }
  }
  return Search(state, tracing).run(sorted_start_names(state, start_nodes));
}

}  // namespace krondo::server::cycle_check
