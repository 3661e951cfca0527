// The soak's worker: attaches to the machine of its environment and makes a
// random mix of the exported calls, as the programs of a busy desktop would,
// until it has made its number of calls or the stop file appears; then it
// detaches and exits.
//
//   koralind_soak_worker <index> <generation> <seed> <soak dir> <calls> <private.dif> <kill at add> <delay ns>
//
// It tells the soak through its output where it is, so that kills can be
// timed from it: "in add"/"out add R" around each AddMonitorData, "in
// mutex"/"out mutex" around a stretch in which it holds ConfigMutex itself,
// "tick N" every few calls, "fail WHAT R" for a result the call does not
// allow here. Each append that returned 0 is logged after the return with
// one O_APPEND write. While the quiet file exists it pauses between calls
// ("paused", "resumed") and serves save requests ("saved Q R ATTACHCOUNT"),
// writing the text the save must have put in "video.cfg". With a kill at
// add N (not 0), it kills itself with SIGKILL the given delay into its N-th
// AddMonitorData, or into a later one when that call was over by then: a
// kill from outside, timed from "in add", comes too late for so short a call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "config/config_file.h"
#include "config/config_interface.h"
#include "core/config_mutex.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "library/library_attach.h"
#include "tests/soak/soak_records.h"
#include "tests/support/worker.h"

namespace {

using krldtest::Say;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

long FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// Where a worker's AddMonitorData stands, for the thread that kills it there.
enum CallPhase : int { BEFORE_CALL, IN_CALL, AFTER_CALL };

// The desktop modes asked for: each one the adapter offers at exactly that
// rate, so SetCurrentDesktopMode always finds it and never changes the
// display driver's default.
struct DesktopChoice {
    uint16_t width;
    uint16_t height;
    uint8_t rate;
};
constexpr DesktopChoice DESKTOP_CHOICES[] = {{640, 480, 60},  {640, 480, 72},  {800, 600, 60}, {800, 600, 72},
                                             {1024, 768, 60}, {1024, 768, 70}, {1024, 768, 75}};

class Worker {
public:
    Worker(int index, int generation, uint64_t seed, std::string dir, std::string privateDif, int killAtAdd,
           long killDelayNs)
        : killAtAdd_(killAtAdd),
          killDelayNs_(killDelayNs),
          index_(index),
          generation_(generation),
          random_(seed ^ (static_cast<uint64_t>(index) << 32) ^
                  static_cast<uint64_t>(generation) * 0x9e3779b97f4a7c15u),
          dir_(std::move(dir)),
          privateDif_(std::move(privateDif)),
          log_(soak::AppendLog(dir_, index, generation)) {
        if (const AdapterInfo* shared = Shared().SharedAdapterInfo.get()) adapter_ = *shared;
    }

    // One call of the mix; false when the stop file says to end.
    bool Step() {
        if (Exists(soak::StopFile(dir_))) return false;
        if (Exists(soak::QuietFile(dir_))) Pause();
        const int pick = Pick(100);
        if (pick < 22) {
            GetConfig();
        } else if (pick < 42) {
            SetConfig();
        } else if (pick < 56) {
            SetDesktopMode();
        } else if (pick < 66) {
            GetDesktopMode();
        } else if (pick < 80) {
            for (int burst = 1 + Pick(4); burst > 0; --burst) Append();
        } else if (pick < 90) {
            ListMonitors();
        } else {
            HoldMutex();
        }
        if (++calls_ % 8 == 0) Say("tick " + std::to_string(calls_));
        return true;
    }

    long calls() const { return calls_; }
    long failures() const { return failures_; }

private:
    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

    void Fail(const std::string& what, uint32_t result) {
        ++failures_;
        Say("fail " + what + " " + std::to_string(result));
    }

    void GetConfig() {
        AdapterInfo adapter{};
        MonitorData monitor{};
        const uint32_t result = GetCurrentCfg(&adapter, &monitor);
        if (result == ERR_NO_CONFIG) return;  // before any save, the first start may have none
        if (result != 0) return Fail("GetCurrentCfg", result);
        const std::string name = monitor.OEMString;
        if (soak::PoolIndexOf(name) < 0) Fail("GetCurrentCfg-name:" + name, result);
    }

    // A pool monitor under its pool name, so the name says which it is.
    void SetConfig() {
        const int which = Pick(soak::POOL_SIZE);
        MonitorData monitor = soak::PoolMonitor(which, soak::PoolName(which));
        if (const uint32_t result = SetCurrentCfg(&adapter_, &monitor)) Fail("SetCurrentCfg", result);
    }

    void SetDesktopMode() {
        const DesktopChoice& choice = DESKTOP_CHOICES[Pick(std::size(DESKTOP_CHOICES))];
        DesktopModeRecord record{};
        record.Mode.XResolution = choice.width;
        record.Mode.YResolution = choice.height;
        record.Mode.Colors = 256;
        record.Mode.VerticalRefresh = choice.rate;
        if (const uint32_t result = SetCurrentDesktopMode(&record); result != 1) Fail("SetCurrentDesktopMode", result);
    }

    void GetDesktopMode() {
        DesktopModeRecord record{};
        if (const uint32_t result = GetCurrentDesktopMode(&record); result != 1) Fail("GetCurrentDesktopMode", result);
    }

    // A monitor of a name no other append uses, with one or two modes.
    void Append() {
        if (FileSize(privateDif_) > soak::APPEND_FILE_LIMIT) return;
        MonitorData monitor{};
        const std::string name =
            "Soak w" + std::to_string(index_) + " g" + std::to_string(generation_) + " n" + std::to_string(appends_++);
        std::snprintf(monitor.OEMString, sizeof monitor.OEMString, "%s", name.c_str());
        static const uint16_t widths[] = {640, 800, 1024, 1280};
        static const uint16_t heights[] = {480, 600, 768, 1024};
        for (int i = 0, modes = 1 + Pick(2); i < modes; ++i) {
            const int size = Pick(4);
            monitor.Modes[i] = MonitorMode{widths[size],
                                           heights[size],
                                           static_cast<uint8_t>(56 + Pick(30)),
                                           static_cast<uint8_t>(31 + Pick(50)),
                                           static_cast<uint8_t>(Pick(2)),
                                           static_cast<uint8_t>(Pick(2))};
        }
        Say("in add");
        std::atomic<int> phase{BEFORE_CALL};
        std::thread killer;
        if (++adds_ >= killAtAdd_ && killAtAdd_ > 0) killer = ArmKiller(phase);
        phase = IN_CALL;
        const uint32_t result = AddMonitorData(privateDif_.c_str(), &monitor);
        phase = AFTER_CALL;
        if (killer.joinable()) {
            killer.join();
            killDelayNs_ /= 2;  // the call was quicker: the next try comes sooner
        }
        Say("out add " + std::to_string(result));
        if (result != 0) return Fail("AddMonitorData", result);
        const std::string line = name + "\t" + std::to_string(soak::ModesChecksum(monitor)) + "\n";
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            Fail("append-log", 0);
        }
        if (fd >= 0) close(fd);
    }

    // A thread that kills this process killDelayNs_ into the call when the
    // call is still running then. It spins rather than sleeps: a call takes
    // tens of microseconds, less than a sleeping thread needs to wake. It
    // waits for the call to start or to be over, never for "in the call"
    // alone: a call so short that the thread never saw it running would
    // otherwise keep it spinning, and the join would hold ConfigMutex for
    // ever when the call was made under it.
    std::thread ArmKiller(std::atomic<int>& phase) {
        std::atomic<bool> spinning{false};
        std::thread killer([&phase, &spinning, delay = killDelayNs_] {
            spinning = true;
            while (phase == BEFORE_CALL) {
            }
            if (phase != IN_CALL) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay);
            while (std::chrono::steady_clock::now() < until) {
            }
            if (phase == IN_CALL) kill(getpid(), SIGKILL);
        });
        while (!spinning) {
        }
        return killer;
    }

    void ListMonitors() {
        uint32_t count = 0;
        if (const uint32_t result = QueryNumMonitors(&count); result != 0 || count == 0) {
            return Fail("QueryNumMonitors", result);
        }
        std::vector<MonitorData> monitors(count);
        if (const uint32_t result = GetAllMonitors(monitors.data())) return Fail("GetAllMonitors", result);
        for (uint32_t i = 0; i + 1 < count; ++i) {
            if (monitors[i].OEMString[0] == '\0') return Fail("GetAllMonitors-empty-name", i);
        }
    }

    // A program's stretch of work under the lock: the calls re-enter it,
    // and the lock is held a little longer than one call holds it, so a
    // kill lands inside it.
    void HoldMutex() {
        if (const uint32_t status = TakeConfigMutex()) return Fail("TakeConfigMutex", status);
        Say("in mutex");
        SetConfig();
        if (Pick(2) == 0) Append();
        std::this_thread::sleep_for(std::chrono::microseconds(200 + Pick(1800)));
        Say("out mutex");
        ReleaseConfigMutex();
    }

    // Waits while the quiet file exists, serving this worker's save request.
    void Pause() {
        Say("paused");
        const std::string request = soak::SaveRequest(dir_, index_);
        while (Exists(soak::QuietFile(dir_))) {
            if (Exists(request)) {
                int quietPoint = -1;
                std::ifstream(request) >> quietPoint;
                QuietSave(quietPoint);
                std::remove(request.c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Say("resumed");
    }

    // The one save while every worker waits: what it wrote must be the
    // text composed from the state it left, which is written beside.
    void QuietSave(int quietPoint) {
        MonitorData monitor = soak::PoolMonitor(quietPoint % soak::POOL_SIZE, soak::QuietName(quietPoint));
        const uint32_t result = SetCurrentCfg(&adapter_, &monitor);
        std::string text;
        int32_t attachCount = -1;
        if (TakeConfigMutex() == 0) {
            text = ComposeConfigText(&Shared().CurrentConfig);
            attachCount = Shared().AttachCount;
            ReleaseConfigMutex();
        }
        const std::string expected = soak::ExpectedText(dir_, quietPoint);
        std::ofstream(expected + ".new", std::ios::binary) << text;
        std::rename((expected + ".new").c_str(), expected.c_str());
        Say("saved " + std::to_string(quietPoint) + " " + std::to_string(result) + " " + std::to_string(attachCount));
    }

    // The append at which this process kills itself inside the call (0:
    // never), and how far into it.
    int killAtAdd_;
    long killDelayNs_;
    int adds_ = 0;
    int index_;
    int generation_;
    std::mt19937_64 random_;
    std::string dir_;
    std::string privateDif_;
    std::string log_;
    AdapterInfo adapter_{};
    long calls_ = 0;
    long failures_ = 0;
    int appends_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        Say("usage: koralind_soak_worker <index> <generation> <seed> <soak dir> <calls> <private.dif> <kill at add> "
            "<kill delay ns>");
        return 2;
    }
    if (!krldtest::AttachAndSayReady()) return 1;
    Worker worker(std::atoi(argv[1]), std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), argv[4], argv[6],
                  std::atoi(argv[7]), std::atol(argv[8]));
    const long calls = std::atol(argv[5]);
    while (worker.calls() < calls && worker.Step()) {
    }
    Say("done " + std::to_string(worker.calls()) + " " + std::to_string(worker.failures()));
    const uint32_t detached = DetachProcess();
    Say("detached " + std::to_string(detached));
    return detached == 0 ? 0 : 1;
}
