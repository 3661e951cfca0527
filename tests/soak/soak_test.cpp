// The soak: sixteen worker processes make a random mix of the exported
// calls on one machine while this process kills them with SIGKILL at random
// moments (a good share while they hold ConfigMutex or are inside
// AddMonitorData, timed from their own reports), and restarts them, so the
// machine is attached and detached all the time. Every choice comes from one
// seed, printed so a run's schedule can be replayed
// (KORALIND_SOAK_SEED=...; KORALIND_SOAK_SECONDS sets the length).
//
// What must hold:
// - no call hangs: every running worker reports progress, and every worker
//   pauses, saves and stops when asked;
// - no worker dies other than by our kills, and no call gives a result it
//   does not allow here;
// - every "video.cfg" read while they run is whole: the adapter section
//   first, the [Monitor] of a monitor the workers set, all the configured
//   entries, the desktop mode last; and each distinct text reads back
//   through the library's reader without a syntax error, the monitor mode
//   for mode;
// - at quiet points (all workers paused, right after a kill inside the
//   mutex when one could be had), one worker's successful save is what the
//   file holds, byte for byte, and AttachCount counts at least the workers
//   alive;
// - after the last worker exits, the machine's segment and lock file are
//   gone; a fresh attach is a first attach (AttachCount 1, the database read
//   anew), every append that returned 0 is in its monitor list with its
//   modes, and "private.dif" reads without a syntax error: whatever part of
//   its text a killed append left was cut back, and no journal stays.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "config/config_file.h"
#include "core/config_mutex.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "tests/config/config_fixture.h"
#include "tests/soak/soak_records.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "==PID==Unable to get registers from thread TID.": LeakSanitizer could not
// stop a thread of the exiting worker (the kill came first).
bool IsLeakCheckNotice(const std::string& line) {
    return line.rfind("==", 0) == 0 && line.find("==Unable to get registers from thread ") != std::string::npos;
}

constexpr int WORKERS = 16;
constexpr int DEFAULT_SECONDS = 20;
// Longer than any call may take, also under the sanitizers.
constexpr milliseconds SILENCE_LIMIT{15000};
constexpr milliseconds QUIET_EVERY{2500};
// At most this many distinct "video.cfg" texts are read back through the
// library at the end: each takes shared heap for its monitor.
constexpr size_t SNAPSHOTS_CHECKED = 150;

long EnvironmentNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

// What went wrong, by kind, with the first few instances of each.
class Findings {
public:
    void Add(const std::string& kind, const std::string& what) {
        auto& entry = kinds_[kind];
        if (entry.second.size() < 5) entry.second.push_back(what);
        ++entry.first;
    }
    size_t Count(const std::string& kind) const {
        auto found = kinds_.find(kind);
        return found == kinds_.end() ? 0 : found->second.first;
    }
    std::string Describe() const {
        std::string text;
        for (const auto& [kind, entry] : kinds_) {
            text += "  " + kind + ": " + std::to_string(entry.first) + "\n";
            for (const std::string& what : entry.second) text += "    " + what + "\n";
        }
        return text;
    }
    bool empty() const { return kinds_.empty(); }

private:
    std::map<std::string, std::pair<size_t, std::vector<std::string>>> kinds_;
};

enum class KillAt { Nothing, Add, Mutex, Anywhere };

struct Slot {
    int index = 0;
    int generation = -1;
    krldtest::HelperProcess process;
    bool live = false;
    bool ready = false;
    bool paused = false;
    bool killed = false;
    bool inAdd = false;
    bool inMutex = false;
    bool done = false;
    bool killsItself = false;  // started to kill itself inside an append
    bool halfWay = false;      // and that exactly half-way through its write
    long calls = 0;
    std::string pending;  // a line not yet ended
    std::string tail;     // the last lines, for reports
    Clock::time_point lastHeard;
    Clock::time_point restartAt;
    KillAt plan = KillAt::Nothing;
    Clock::time_point planUntil;
    int savedQuietPoint = -1;
    std::string savedLine;
};

struct Figures {
    long processes = 0;
    long calls = 0;
    long kills = 0;
    long killsInMutex = 0;
    long killsInAdd = 0;
    long killsHalfWay = 0;
    long cleanExits = 0;
    long quietPoints = 0;
    long quietAfterMutexKill = 0;
    long reads = 0;
    long appendsLogged = 0;
};

class Soak {
public:
    Soak(configtest::ConfigMachine& machine, uint64_t seed, int seconds)
        : machine_(machine),
          seed_(seed),
          seconds_(seconds),
          random_(seed),
          dir_(machine.machine().root() + "/soak"),
          privateDif_(machine.machine().cfg() + "/private.dif"),
          environment_(machine.machine().Environment()),
          environmentValues_(machine.machine().Environment()) {
        krldtest::MakeDirectory(dir_);
        for (int i = 0; i < WORKERS; ++i) slots_[i].index = i;
    }

    void Run(const std::string& firstStart) {
        firstStart_ = firstStart;
        entries_ = Occurrences(firstStart, "[AdapterModeInfo]");
        for (Slot& slot : slots_) Start(slot);
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds_);
        Clock::time_point nextQuiet = Clock::now() + QUIET_EVERY;
        Clock::time_point nextKill = Clock::now() + milliseconds(Between(20, 120));
        while (Clock::now() < end) {
            Pump(2);
            ReadConfig();
            RestartDue();
            Watch();
            if (Clock::now() >= nextKill) {
                PlanKill();
                nextKill = Clock::now() + milliseconds(Between(20, 120));
            }
            KillOverdue();
            if (Clock::now() >= nextQuiet) {
                QuietPoint();
                nextQuiet = Clock::now() + QUIET_EVERY;
            }
        }
        QuietPoint();
        Stop();
    }

    // After the last exit: the machine released, a fresh attach a first
    // attach, the appends and the texts read back.
    void CheckAfterwards() {
        // A clean last detach removes them; a machine whose last process
        // had to be killed stays until the next attach, which must then
        // rebuild it.
        const std::string name = machine_.machine().name();
        for (const std::string& path : {"/dev/shm/koralind-" + name, "/dev/shm/koralind-" + name + ".lock"}) {
            if (krldtest::FileExists(path) && !killedAtStop_) {
                findings_.Add("machine not released after the last exit", path);
            }
        }
        std::string message;
        if (machine_.machine().Attach(&message) != 0) {
            findings_.Add("fresh attach refused", message);
            return;
        }
        if (Shared().AttachCount != 1) {
            findings_.Add("fresh attach is not a first attach", "AttachCount " + std::to_string(Shared().AttachCount));
        }
        // The snapshots first: the append check parses "private.dif" again,
        // which takes shared heap too.
        CheckSnapshots();
        CheckAppends();
        machine_.machine().Detach();
        for (const std::string& path : {"/dev/shm/koralind-" + name, "/dev/shm/koralind-" + name + ".lock"}) {
            if (krldtest::FileExists(path)) findings_.Add("machine not released after the check's detach", path);
        }
    }

    const Findings& findings() const { return findings_; }
    const Figures& figures() const { return figures_; }
    size_t distinctTexts() const { return snapshots_.size(); }

private:
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    static size_t Occurrences(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }

    size_t LiveCount() const {
        size_t live = 0;
        for (const Slot& slot : slots_) live += slot.live ? 1 : 0;
        return live;
    }

    // What the kernel says a live worker is waiting in (the wait channel and
    // the system call with its first argument), so that a hang names its
    // lock: a futex is ConfigMutex, fcntl a file's lock, write a full pipe.
    static std::string WhereItWaits(const Slot& slot) {
        if (slot.process.pid <= 0) return "not running";
        const std::string proc = "/proc/" + std::to_string(slot.process.pid);
        std::string channel = krldtest::ReadFile(proc + "/wchan").value_or("?");
        std::string call = krldtest::ReadFile(proc + "/syscall").value_or("?");
        if (const size_t end = call.find(' ', call.find(' ') + 1); end != std::string::npos) call.resize(end);
        while (!call.empty() && (call.back() == '\n' || call.back() == ' ')) call.pop_back();
        return "waiting in " + (channel.empty() ? std::string("-") : channel) + ", system call " + call +
               WaitedWord(proc, call);
    }

    // For a futex wait: the file mapped where the word lies and the word's
    // value (a mutex's owner thread and its flags), read from the worker's
    // memory, so a hang tells whose lock it is.
    static std::string WaitedWord(const std::string& proc, const std::string& call) {
        const size_t space = call.find(' ');
        if (call.rfind("202 ", 0) != 0 || space == std::string::npos) return "";
        const uint64_t address = std::strtoull(call.c_str() + space + 1, nullptr, 16);
        std::string mapped = "?";
        std::ifstream maps(proc + "/maps");
        for (std::string line; std::getline(maps, line);) {
            uint64_t from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || address < from || address >= to) continue;
            const size_t slash = line.find('/');
            mapped = slash == std::string::npos ? "anonymous" : line.substr(slash);
            const uint64_t offset = address - from;
            mapped += " +0x" + [&] {
                std::ostringstream hex;
                hex << std::hex << offset;
                return hex.str();
            }();
            break;
        }
        uint32_t word = 0;
        std::string value = "?";
        const int memory = ::open((proc + "/mem").c_str(), O_RDONLY);
        if (memory >= 0) {
            if (::pread(memory, &word, sizeof word, static_cast<off_t>(address)) == sizeof word) {
                std::ostringstream hex;
                hex << "0x" << std::hex << word << " (owner thread " << std::dec << (word & 0x3fffffffu) << ")";
                value = hex.str();
            }
            ::close(memory);
        }
        return ", the word in " + mapped + " holding " + value;
    }

    std::string Who(const Slot& slot) const {
        return "worker " + std::to_string(slot.index) + " generation " + std::to_string(slot.generation);
    }

    void Start(Slot& slot) {
        ++slot.generation;
        const std::string calls = std::to_string(Between(40, 400));
        // Half the processes kill themselves inside an append: half of them a
        // moment into it, the others exactly half-way through its write (the
        // stop point), which leaves part of its text in "private.dif" for the
        // next writer or start-up to cut back. A timed kill rarely lands there.
        slot.killsItself = Between(0, 1) == 0;
        slot.halfWay = slot.killsItself && Between(0, 1) == 0;
        const std::string nthAdd = std::to_string(Between(1, 3));
        const std::string killAtAdd = slot.killsItself && !slot.halfWay ? nthAdd : "0";
        const std::string killDelayNs = std::to_string(Between(0, 4000));
        std::map<std::string, std::string> stopAt = environmentValues_;
        if (slot.halfWay) stopAt["KORALIND_STOP_AT"] = "append.part-written:" + nthAdd;
        slot.process = krldtest::StartProgram(KORALIND_SOAK_WORKER,
                                              {std::to_string(slot.index), std::to_string(slot.generation),
                                               std::to_string(seed_), dir_, calls, privateDif_, killAtAdd, killDelayNs},
                                              slot.halfWay ? krldtest::EnvironmentChanges(stopAt) : environment_);
        slot.live = slot.process.pid > 0;
        if (!slot.live) findings_.Add("worker not started", Who(slot));
        slot.ready = slot.paused = slot.killed = slot.inAdd = slot.inMutex = slot.done = false;
        slot.calls = 0;
        slot.pending.clear();
        slot.tail.clear();
        slot.plan = KillAt::Nothing;
        slot.lastHeard = Clock::now();
        ++figures_.processes;
    }

    void Kill(Slot& slot) {
        if (!slot.live || slot.killed) return;
        slot.process.Kill(SIGKILL);
        slot.killed = true;
        slot.plan = KillAt::Nothing;
    }

    void Heard(Slot& slot, const std::string& line) {
        slot.lastHeard = Clock::now();
        slot.tail += line + "\n";
        if (slot.tail.size() > 1500) slot.tail.erase(0, slot.tail.size() - 1500);
        if (line == "ready") {
            slot.ready = true;
        } else if (line == "in add") {
            slot.inAdd = true;
            if (slot.plan == KillAt::Add) Kill(slot);
        } else if (line.rfind("out add", 0) == 0) {
            slot.inAdd = false;
        } else if (line == "in mutex") {
            slot.inMutex = true;
            if (slot.plan == KillAt::Mutex) Kill(slot);
        } else if (line == "out mutex") {
            slot.inMutex = false;
        } else if (line.rfind("tick ", 0) == 0) {
            slot.calls = std::atol(line.c_str() + 5);
        } else if (line.rfind("done ", 0) == 0) {
            slot.calls = std::atol(line.c_str() + 5);
            slot.done = true;
        } else if (line == "paused") {
            slot.paused = true;
        } else if (line == "resumed") {
            slot.paused = false;
        } else if (line.rfind("saved ", 0) == 0) {
            slot.savedLine = line;
        } else if (line.rfind("fail ", 0) == 0) {
            findings_.Add("a call gave a result it does not allow", Who(slot) + ": " + line.substr(5));
        } else if (line.rfind("attach ", 0) == 0) {
            findings_.Add("attach refused", Who(slot) + ": " + line);
        } else if (line.rfind("detached ", 0) == 0) {
            if (line != "detached 0") findings_.Add("detach failed", Who(slot) + ": " + line);
        } else if (IsLeakCheckNotice(line)) {
            // The sanitizer build's leak check, run as a worker exits, says so
            // when a kill takes the worker meanwhile; a real report ends the
            // worker with a failing status, which is a finding of its own.
        } else {
            findings_.Add("unexpected output", Who(slot) + ": " + line);
        }
    }

    // The worker's output is at its end: it has exited or was killed.
    void Ended(Slot& slot) {
        const krldtest::HelperResult result = slot.process.Wait();
        slot.live = false;
        figures_.calls += slot.calls;
        if ((slot.killed || slot.killsItself) && result.signal == SIGKILL) {
            // A kill that lands while the workers stop may take the last
            // process, whose machine then stays for the next attach.
            if (stopping_) killedAtStop_ = true;
            ++figures_.kills;
            if (slot.inMutex) ++figures_.killsInMutex;
            if (slot.inAdd) ++figures_.killsInAdd;
            if (slot.halfWay && slot.inAdd) ++figures_.killsHalfWay;
        } else if (result.exitCode == 0 && slot.done) {
            ++figures_.cleanExits;
        } else {
            findings_.Add("a worker died on its own", Who(slot) + ": exit " + std::to_string(result.exitCode) +
                                                          " signal " + std::to_string(result.signal) +
                                                          "; its last lines:\n" + slot.tail);
        }
        slot.restartAt = Clock::now() + milliseconds(Between(0, 40));
    }

    // Reads what the workers said, for up to timeoutMs.
    void Pump(int timeoutMs) {
        std::vector<pollfd> waits;
        std::vector<Slot*> owners;
        for (Slot& slot : slots_) {
            if (!slot.live) continue;
            waits.push_back({slot.process.outputFd, POLLIN, 0});
            owners.push_back(&slot);
        }
        if (waits.empty()) {
            std::this_thread::sleep_for(milliseconds(timeoutMs));
            return;
        }
        if (poll(waits.data(), waits.size(), timeoutMs) <= 0) return;
        for (size_t i = 0; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            Slot& slot = *owners[i];
            char buffer[4096];
            const ssize_t got = read(slot.process.outputFd, buffer, sizeof buffer);
            if (got <= 0) {
                Ended(slot);
                continue;
            }
            slot.pending.append(buffer, static_cast<size_t>(got));
            for (size_t end = slot.pending.find('\n'); end != std::string::npos; end = slot.pending.find('\n')) {
                const std::string line = slot.pending.substr(0, end);
                slot.pending.erase(0, end + 1);
                Heard(slot, line);
            }
        }
    }

    void RestartDue() {
        for (Slot& slot : slots_) {
            if (!slot.live && Clock::now() >= slot.restartAt) Start(slot);
        }
    }

    // A running worker that says nothing for long is stuck in a call.
    void Watch() {
        for (Slot& slot : slots_) {
            if (!slot.live || slot.killed || slot.paused) continue;
            if (Clock::now() - slot.lastHeard > SILENCE_LIMIT) {
                findings_.Add("a worker hung", Who(slot) + " said nothing for " +
                                                   std::to_string(SILENCE_LIMIT.count()) + " ms; its last lines:\n" +
                                                   slot.tail);
                Kill(slot);
            }
        }
    }

    // The next kill: a worker and when, inside AddMonitorData, inside its
    // stretch under the mutex, or at once.
    void PlanKill() {
        std::vector<Slot*> candidates;
        for (Slot& slot : slots_) {
            if (slot.live && slot.ready && !slot.killed && slot.plan == KillAt::Nothing) candidates.push_back(&slot);
        }
        if (candidates.empty()) return;
        Slot& slot = *candidates[Between(0, static_cast<int>(candidates.size()) - 1)];
        const int pick = Between(0, 99);
        slot.plan = pick < 45 ? KillAt::Add : pick < 80 ? KillAt::Mutex : KillAt::Anywhere;
        slot.planUntil = Clock::now() + milliseconds(600);
        if (slot.plan == KillAt::Anywhere) Kill(slot);
    }

    void KillOverdue() {
        for (Slot& slot : slots_) {
            if (slot.live && slot.plan != KillAt::Nothing && Clock::now() >= slot.planUntil) Kill(slot);
        }
    }

    // The writer replaces the file whole, so every read is a text some
    // save composed: the first start's, or one of the adapter, a monitor
    // the workers set, every configured entry and the desktop mode.
    void ReadConfig() {
        const std::optional<std::string> text = machine_.VideoCfg();
        ++figures_.reads;
        if (!text) return findings_.Add("video.cfg missing while the workers run", "");
        if (*text == firstStart_) return;
        const std::string problem = TextProblem(*text);
        if (!problem.empty()) {
            findings_.Add("a video.cfg that no save writes", problem + ": " + ::testing::PrintToString(*text));
        } else if (snapshots_.size() < SNAPSHOTS_CHECKED) {
            snapshots_.insert(*text);
        }
    }

    std::string TextProblem(const std::string& text) {
        const std::string adapter = firstStart_.substr(0, firstStart_.find("\r\n", firstStart_.find("OEMString")) + 2);
        if (text.rfind(adapter, 0) != 0) return "the adapter section is not the machine's";
        const std::string head = "[Monitor]\r\nOEMString = \"";
        const size_t monitor = text.find(head);
        if (monitor == std::string::npos && !monitorSeen_) {
            // Desktop-mode saves before the first SetCurrentCfg have no monitor
            // to write; once a file names one, every later state has one.
            return Occurrences(text, "[AdapterModeInfo]") == entries_ ? "" : "not every configured entry";
        }
        if (monitor != adapter.size()) return "no monitor section after the adapter";
        const size_t nameEnd = text.find('"', monitor + head.size());
        const std::string name = text.substr(monitor + head.size(), nameEnd - monitor - head.size());
        if (PoolIndexOf(name) < 0) return "a monitor no worker sets: " + name;
        if (Occurrences(text, "[Monitor]") != 1) return "more than one monitor section";
        monitorSeen_ = true;
        if (Occurrences(text, "[AdapterModeInfo]") != entries_) return "not every configured entry";
        // A start-up that rebuilds the configured entries leaves no desktop
        // mode; otherwise it is the last section.
        const std::string desktop = "\r\n\r\n[CurrentDesktopMode]\r\n\tModeId                  =";
        const size_t last = text.rfind(desktop);
        if (last == std::string::npos) {
            const std::string entryEnd = "\r\n\tHPolarityPositive       =    ";
            if (text.size() < entryEnd.size() + 1 ||
                text.compare(text.size() - 1 - entryEnd.size(), entryEnd.size(), entryEnd) != 0) {
                return "the last configured entry is not whole";
            }
            return "";
        }
        const std::string rest = text.substr(last + desktop.size());
        if (rest.find_first_not_of(' ') == std::string::npos ||
            rest.substr(rest.find_first_not_of(' ')).find_first_not_of("0123456789") != std::string::npos) {
            return "the desktop mode is not last or not whole";
        }
        return "";
    }

    // Pauses every worker (right after a kill inside the mutex, when one
    // comes), lets one save, and compares the file with what that save
    // composed.
    void QuietPoint() {
        const int quietPoint = static_cast<int>(figures_.quietPoints++);
        std::vector<Slot*> candidates;
        for (Slot& slot : slots_) {
            if (slot.live && slot.ready && !slot.killed) candidates.push_back(&slot);
        }
        if (!candidates.empty()) {
            Slot& victim = *candidates[Between(0, static_cast<int>(candidates.size()) - 1)];
            victim.plan = KillAt::Mutex;
            victim.planUntil = Clock::now() + milliseconds(1000);
            const Clock::time_point until = victim.planUntil;
            while (victim.live && Clock::now() < until) Pump(2);
            if (!victim.live && victim.killed && victim.inMutex) ++figures_.quietAfterMutexKill;
            if (victim.live && victim.plan == KillAt::Mutex) victim.plan = KillAt::Nothing;
        }
        krldtest::WriteFile(QuietFile(dir_), "");
        const Clock::time_point pauseBy = Clock::now() + SILENCE_LIMIT;
        for (;;) {
            bool all = true;
            for (Slot& slot : slots_) all = all && (!slot.live || slot.paused);
            if (all) break;
            if (Clock::now() > pauseBy) {
                for (Slot& slot : slots_) {
                    if (slot.live && !slot.paused) {
                        findings_.Add("a worker hung: it did not pause at a quiet point",
                                      Who(slot) + "; " + WhereItWaits(slot) + "; its last lines:\n" + slot.tail);
                        Kill(slot);
                    }
                }
            }
            Pump(2);
        }
        std::vector<Slot*> paused;
        for (Slot& slot : slots_) {
            if (slot.live) paused.push_back(&slot);
        }
        if (!paused.empty()) {
            Slot& saver = *paused[Between(0, static_cast<int>(paused.size()) - 1)];
            saver.savedLine.clear();
            // Put in place whole: the worker reads it as soon as it exists.
            krldtest::WriteFile(SaveRequest(dir_, saver.index) + ".new", std::to_string(quietPoint));
            std::rename((SaveRequest(dir_, saver.index) + ".new").c_str(), SaveRequest(dir_, saver.index).c_str());
            const Clock::time_point saveBy = Clock::now() + SILENCE_LIMIT;
            while (saver.live && saver.savedLine.empty() && Clock::now() < saveBy) Pump(2);
            if (saver.savedLine.empty()) {
                findings_.Add("a quiet save did not come back", Who(saver) + "; its last lines:\n" + saver.tail);
            } else {
                CheckQuietSave(saver, quietPoint, paused.size());
            }
        }
        std::remove(QuietFile(dir_).c_str());
        // The paused flags clear as the workers say "resumed"; restarts wait
        // until the file is gone.
    }

    void CheckQuietSave(const Slot& saver, int quietPoint, size_t alive) {
        std::istringstream words(saver.savedLine);
        std::string word;
        int point = -1;
        long result = -1, attachCount = -1;
        words >> word >> point >> result >> attachCount;
        const std::string where = "quiet point " + std::to_string(quietPoint) + ", " + Who(saver);
        if (point != quietPoint || result != 0) {
            findings_.Add("a quiet save failed", where + ": " + saver.savedLine);
            return;
        }
        const std::optional<std::string> expected = krldtest::ReadFile(ExpectedText(dir_, quietPoint));
        const std::optional<std::string> actual = machine_.VideoCfg();
        if (!expected || expected->empty()) {
            findings_.Add("a quiet save wrote no expected text", where);
        } else if (!actual || *actual != *expected) {
            findings_.Add(
                "a save that returned 0 is not on disk",
                where + ": " + ::testing::PrintToString(krldtest::SameBytes(actual.value_or(""), *expected).message()));
        }
        if (attachCount < static_cast<long>(alive)) {
            findings_.Add("AttachCount below the processes attached", where + ": AttachCount " +
                                                                          std::to_string(attachCount) + ", " +
                                                                          std::to_string(alive) + " workers alive");
        }
    }

    void Stop() {
        stopping_ = true;
        krldtest::WriteFile(StopFile(dir_), "");
        const Clock::time_point stopBy = Clock::now() + SILENCE_LIMIT * 2;
        while (LiveCount() > 0) {
            if (Clock::now() > stopBy) {
                for (Slot& slot : slots_) {
                    if (slot.live && !slot.killed) {
                        findings_.Add("a worker hung: it did not stop", Who(slot) + "; its last lines:\n" + slot.tail);
                        Kill(slot);
                        killedAtStop_ = true;
                    }
                }
            }
            Pump(5);
        }
    }

    // Each logged append: its name in the fresh start's monitor list, with
    // the modes it was given.
    void CheckAppends() {
        uint32_t count = 0;
        std::map<std::string, uint32_t> listed;
        if (QueryNumMonitors(&count) == 0 && count > 0) {
            std::vector<MonitorData> monitors(count);
            if (GetAllMonitors(monitors.data()) == 0) {
                for (uint32_t i = 0; i + 1 < count; ++i) listed[monitors[i].OEMString] = ModesChecksum(monitors[i]);
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().filename().string().rfind("appends-", 0) != 0) continue;
            std::ifstream log(entry.path());
            std::string line;
            while (std::getline(log, line)) {
                ++figures_.appendsLogged;
                const size_t tab = line.find('\t');
                const std::string name = line.substr(0, tab);
                const auto found = listed.find(name);
                if (found == listed.end()) {
                    findings_.Add("an append that returned 0 is not in the database", name);
                } else if (tab == std::string::npos || std::to_string(found->second) != line.substr(tab + 1)) {
                    findings_.Add("an append that returned 0 has other modes", name);
                }
            }
        }
        uint32_t errors = 0;
        (void)CheckDataFile(privateDif_.c_str(), KRLD_CHECK_DIF, nullptr, nullptr, &errors);
        privateDifErrors_ = errors;
        // A kill inside an append's write leaves part of its text, which the
        // next writer or this fresh start-up cuts back: none may stay.
        if (errors != 0) findings_.Add("private.dif has syntax errors", std::to_string(errors));
        if (krldtest::FileExists(privateDif_ + ".journal")) {
            findings_.Add("a journal stays beside private.dif after a fresh start-up", privateDif_ + ".journal");
        }
    }

    // Each distinct text read: no syntax error in the library's reader, and
    // the monitor it names with the modes the workers gave it.
    void CheckSnapshots() {
        const std::string path = dir_ + "/check/video.cfg";
        for (const std::string& text : snapshots_) {
            krldtest::WriteFile(path, text);
            uint32_t errors = 0;
            if (CheckDataFile(path.c_str(), KRLD_CHECK_CONFIG, nullptr, nullptr, &errors) != 0 || errors != 0) {
                findings_.Add("a video.cfg read with syntax errors", ::testing::PrintToString(text));
                continue;
            }
            CurrentConfigRecord read{};
            {
                MutexGuard guard;  // the reader's state is the machine's
                (void)CheckConfigFile(path.c_str(), &read);
            }
            const std::string name = read.Monitor.OEMString;
            if (name.empty() && text.find("[Monitor]") == std::string::npos) continue;
            const int pool = PoolIndexOf(name);
            if (pool < 0 || SortedModes(read.Monitor) != SortedModes(PoolMonitor(pool, name))) {
                findings_.Add("a video.cfg whose monitor no worker set", name + ": " + ::testing::PrintToString(text));
            }
        }
    }

public:
    uint32_t privateDifErrors_ = 0;

private:
    configtest::ConfigMachine& machine_;
    uint64_t seed_;
    int seconds_;
    std::mt19937_64 random_;
    std::string dir_;
    std::string privateDif_;
    krldtest::EnvironmentChanges environment_;
    std::map<std::string, std::string> environmentValues_;  // the same, for a stop point to be added to
    Slot slots_[WORKERS];
    std::string firstStart_;
    size_t entries_ = 0;
    bool monitorSeen_ = false;
    bool killedAtStop_ = false;
    bool stopping_ = false;
    std::set<std::string> snapshots_;
    Findings findings_;
    Figures figures_;
};

TEST(Soak, KilledAndRestartedWorkersLeaveTheMachineWhole) {
    const uint64_t seed = static_cast<uint64_t>(EnvironmentNumber("KORALIND_SOAK_SEED", std::random_device{}()));
    const int seconds = static_cast<int>(EnvironmentNumber("KORALIND_SOAK_SECONDS", DEFAULT_SECONDS));
    std::cout << "soak: KORALIND_SOAK_SEED=" << seed << " KORALIND_SOAK_SECONDS=" << seconds << "\n";
    RecordProperty("seed", std::to_string(seed));

    configtest::ConfigMachine machine;
    machine.Attach();
    const std::string firstStart = machine.VideoCfg().value_or("");
    ASSERT_FALSE(firstStart.empty());
    machine.machine().Detach();

    Soak soak(machine, seed, seconds);
    const auto began = Clock::now();
    soak.Run(firstStart);
    soak.CheckAfterwards();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - began);
    const Figures& figures = soak.figures();
    std::cout << "soak: seed " << seed << ", " << took.count() << " ms, " << figures.processes << " processes ("
              << WORKERS << " at a time), at least " << figures.calls << " calls, " << figures.kills << " kills ("
              << figures.killsInMutex << " holding ConfigMutex, " << figures.killsInAdd << " inside AddMonitorData, "
              << figures.killsHalfWay << " of them half-way through its write), " << figures.cleanExits
              << " clean exits, " << figures.quietPoints << " quiet points (" << figures.quietAfterMutexKill
              << " right after a kill in the mutex), " << figures.reads << " reads of video.cfg ("
              << soak.distinctTexts() << " distinct checked), " << figures.appendsLogged
              << " appends logged; private.dif has " << soak.privateDifErrors_ << " syntax errors\n";
    EXPECT_TRUE(soak.findings().empty()) << "seed " << seed << ":\n" << soak.findings().Describe();
    EXPECT_GT(figures.kills, 0);
    EXPECT_GT(figures.killsInMutex, 0);
    EXPECT_GT(figures.killsInAdd, 0);
    EXPECT_GT(figures.appendsLogged, 0);
}

}  // namespace
}  // namespace soak
