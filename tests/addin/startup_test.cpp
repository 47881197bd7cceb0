// Start-up and shutdown of the add-in as the router runs them: each variant in a child process that
// loads the built module under a host name, with its own settings, and reports back through a pipe
// what the start-up answered, what it registered and what it logged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "platform/extmgr.h"
#include "platform/faults.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/router.h"
#include "platform/settings.h"

namespace {

struct ChildReport {
  int Exit = -1;
  std::string Text;  // what the child wrote
};

// Runs body in a child; the child writes its report to the pipe and ends without the parent's
// clean-up.
ChildReport InChild(const std::function<std::string()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = body();
    ssize_t unused = write(fds[1], text.data(), text.size());
    (void)unused;
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  ChildReport report;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.Text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  report.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return report;
}

std::vector<std::string> g_lines;

// Loads the module as the named host with the settings; reports the entry's status, the
// registrations and the log lines, one a line.
std::string Start(const char* host, const std::vector<std::pair<const char*, const char*>>& settings,
                  const std::function<void(std::string*)>& more = nullptr) {
  plat::EmReset();
  plat::SettingsClear();
  for (const auto& [k, v] : settings) plat::SettingsSet(k, v);
  plat::SetHostProgramPath(host);
  g_lines.clear();
  plat::SetLogSink([](std::string_view line) { g_lines.emplace_back(line); });
  plat::AddinHandle addin = 0;
  plat::Status entry = 0;
  std::string out;
  if (plat::RouterLoadAddin(TAVLO_SHARED_LIBRARY, &addin, &entry) != plat::kOK)
    return std::string("load failed: ") + plat::RouterLoadError();
  out += "entry " + std::to_string(entry) + "\n";
  out += "registered " + std::to_string(plat::EmRegistrationCount()) + "\n";
  if (more) more(&out);
  for (const std::string& l : g_lines) out += "log " + l + "\n";
  g_lines.clear();
  plat::RouterUnloadAddin(addin);
  out += "after unload " + std::to_string(plat::EmRegistrationCount()) + "\n";
  for (const std::string& l : g_lines) out += "log " + l + "\n";
  plat::SetLogSink(nullptr);
  return out;
}

bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(Startup, RouterRegistersBothEventsAndShutdownRemovesThem) {
  const ChildReport r = InChild([] { return Start("/opt/domino/nrouter", {{"iVornastelDebug", "2"}}); });
  EXPECT_EQ(r.Exit, 0);
  EXPECT_TRUE(Has(r.Text, "entry 0")) << r.Text;
  EXPECT_TRUE(Has(r.Text, "registered 2")) << r.Text;
  EXPECT_TRUE(Has(r.Text, "log iVornastel Gateway: Extension-Manager Init for 'nrouter'...")) << r.Text;
  EXPECT_TRUE(Has(r.Text, "log iVornastel Gateway: Extension-Manager Init for 'nrouter' successful")) << r.Text;
  EXPECT_TRUE(Has(r.Text, "after unload 0")) << r.Text;
}

TEST(Startup, ClientRefusedAndOthersExcluded) {
  const ChildReport client = InChild([] { return Start("C:\\Notes\\nlnotes.exe", {}); });
  EXPECT_TRUE(Has(client.Text, "entry 0")) << client.Text;
  EXPECT_TRUE(Has(client.Text, "registered 0")) << client.Text;
  EXPECT_TRUE(Has(client.Text, "log iVornastel Gateway: Product not intended for Notes client use!")) << client.Text;

  const ChildReport http = InChild([] { return Start("/opt/domino/nhttp", {{"iVornastelDebug", "2"}}); });
  EXPECT_TRUE(Has(http.Text, "registered 0")) << http.Text;
  EXPECT_TRUE(Has(http.Text, "log iVornastel Gateway: Extension-Manager for 'nhttp' excluded")) << http.Text;

  const ChildReport server = InChild([] { return Start("/opt/domino/SERVER", {}); });
  EXPECT_TRUE(Has(server.Text, "registered 2")) << server.Text;
}

TEST(Startup, ReturnCodeFromSettings) {
  struct Case {
    const char* Value;  // null: absent
    int Expected;
  };
  for (const Case& c : {Case{nullptr, 725}, Case{"0", 0}, Case{"abc", 0}, Case{"12345", 1234}, Case{"7x", 7}}) {
    const ChildReport r = InChild([&c] {
      std::vector<std::pair<const char*, const char*>> settings;
      if (c.Value != nullptr) settings.emplace_back("iVornastelForceRC", c.Value);
      return Start("/opt/domino/nrouter", settings, [](std::string* out) {
        // An after-notification goes to the handler's end, which answers the configured status.
        const plat::EmArgument args[2] = {1, 0};
        *out += "rc " + std::to_string(plat::EmRaise(164, plat::kEmAfter, 0, args, 2)) + "\n";
        plat::EmRecord record{164, plat::kEmAfter, 0, args};
        void* self = dlopen(TAVLO_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        auto handler = reinterpret_cast<uint16_t (*)(plat::EmRecord*)>(dlsym(self, "EMHandlerProc"));
        *out += "handler " + std::to_string(handler(&record)) + "\n";
        dlclose(self);
      });
    });
    EXPECT_TRUE(Has(r.Text, "handler " + std::to_string(c.Expected))) << (c.Value ? c.Value : "absent") << r.Text;
  }
}

TEST(Startup, SecondEntryCallChangesNothing) {
  const ChildReport r = InChild([] {
    return Start("/opt/domino/nrouter", {}, [](std::string* out) {
      void* self = dlopen(TAVLO_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
      auto entry = reinterpret_cast<uint16_t (*)()>(dlsym(self, "MainEntryPoint"));
      *out += "again " + std::to_string(entry()) + " " + std::to_string(plat::EmRegistrationCount()) + "\n";
      dlclose(self);
    });
  });
  EXPECT_TRUE(Has(r.Text, "again 0 2")) << r.Text;
}

TEST(Startup, FailingRegistrationReported) {
  const ChildReport r = InChild([] {
    plat::FailNth(plat::FaultPoint::EmRegister, 2);
    return Start("/opt/domino/nrouter", {});
  });
  EXPECT_TRUE(Has(r.Text, "entry 12")) << r.Text;
  EXPECT_TRUE(Has(r.Text, "registered 1")) << r.Text;
  EXPECT_NE(r.Text.find("log iVornastel Gateway: General Error Initializing Extension Manager: "), std::string::npos)
      << r.Text;
}

TEST(Startup, SignalHandlersBySetting) {
  auto installed = [](std::string* out) {
    int n = 0;
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM}) {
      struct sigaction current {};
      sigaction(sig, nullptr, &current);
      if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) ++n;
    }
    *out += "handlers " + std::to_string(n) + "\n";
    // A signal that is no fault of the running code is taken and the process goes on.
    raise(SIGTERM);
    *out += "alive\n";
  };
  for (const auto& [value, expected] : {std::pair{"1", 5}, std::pair{"2", 6}}) {
    const ChildReport r = InChild([&, value = value] {
      // ASan keeps its own SIGSEGV handler: start from the default for the count.
      signal(SIGSEGV, SIG_DFL);
      signal(SIGFPE, SIG_DFL);
      return Start("/opt/domino/nrouter", {{"iVornastelSignalHandling", value}}, installed);
    });
    EXPECT_TRUE(Has(r.Text, "handlers " + std::to_string(expected))) << r.Text;
    EXPECT_TRUE(Has(r.Text, "alive")) << r.Text;
  }
}

TEST(Startup, FaultSignalEndsTheProcess) {
  const pid_t pid = fork();
  if (pid == 0) {
    plat::SettingsSet("iVornastelSignalHandling", "2");
    plat::SetHostProgramPath("/opt/domino/nrouter");
    plat::SetLogSink([](std::string_view) {});
    plat::AddinHandle addin = 0;
    plat::RouterLoadAddin(TAVLO_SHARED_LIBRARY, &addin, nullptr);
    raise(SIGFPE);
    _exit(0);  // not reached: the handler ends the process with the signal
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
}

}  // namespace
