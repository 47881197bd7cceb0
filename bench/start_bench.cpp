// The start of the command: `tavlo --help` run again and again, each run's processor time (user and
// system, the loader's work included) taken from the children's resource use. /bin/true, measured
// the same way, is what any program costs to start on this machine. Goal: at most 1.5 times its time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double ChildrenSeconds() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Runs the program with the argument, each run's processor time as the iteration's time.
void RunProgram(benchmark::State& state, const char* program, const char* argument) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const double before = ChildrenSeconds();
    // Spawned without a copy of this process's memory, whose tear-down would count as the child's.
    pid_t pid = -1;
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(ChildrenSeconds() - before);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_StartHelp(benchmark::State& state) { RunProgram(state, TAVLO_CLI, "--help"); }
void BM_StartTrue(benchmark::State& state) { RunProgram(state, "/bin/true", "--help"); }
BENCHMARK(BM_StartHelp)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartTrue)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
