// The window-system tests' fixture: a machine of the test's own, KWINSYS
// loaded through the host loader from the build's module directory, its
// table, and the calling thread's anchor and queue. The module's state is
// the process's: a test measures records from the counts it starts with,
// and the fixture destroys the windows it leaves.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/host/host.h"
#include "koralind_winsys.h"
#include "tests/support/test_support.h"

namespace winsystest {

// The tag every test process gives the window system, so handles are known.
inline constexpr uint32_t TEST_TAG = 77;

inline uint32_t TagOf(uint32_t handle) { return handle >> 20; }
inline uint32_t ForeignTo(uint32_t handle) { return ((TEST_TAG + 1) << 20) | (handle & 0xFFFFFu); }

class WinsysTest : public ::testing::Test {
protected:
    void SetUp() override {
        char failName[100] = "";
        ASSERT_EQ(host::ModuleLoad(KRLD_WINSYS_MODULE, failName, sizeof failName, &module_), 0u) << failName;
        void* entry = nullptr;
        ASSERT_EQ(host::ModuleEntryByName(module_, KRLD_WINSYS_ENTRY, &entry), 0u);
        ws = reinterpret_cast<KrldWindowSystemEntry>(entry)(KRLD_WINSYS_VERSION);
        ASSERT_NE(ws, nullptr);
        ASSERT_EQ(ws->SetProcessTag(TEST_TAG), 1);
        anchor = ws->Initialize();
        ASSERT_NE(anchor, 0u);
        queue = ws->CreateQueue(anchor);
        ASSERT_NE(queue, 0u);
    }

    void TearDown() override {
        if (ws != nullptr) {
            while (KrldWindow top = ws->QueryChild(KRLD_DESKTOP, 0)) {
                if (ws->DestroyWindow(top) == 0) break;
            }
            ws->SetScreen(nullptr);
            ws->SetAnswerProvider(nullptr, nullptr);
            (void)ws->Terminate(anchor);
        }
        if (module_ != 0) (void)host::ModuleRelease(module_);
    }

    // Pumps until done() holds, waiting for each message; false after 20 s.
    template <typename Done>
    bool PumpUntil(Done done) {
        for (int round = 0; round < 2000 && !done(); ++round) (void)ws->PumpMessages(anchor, 10);
        return done();
    }

    std::string WriteResource(const std::string& name, const std::string& toml) {
        machine_.Write(name, toml);
        return machine_ / name;
    }

    krldtest::TestMachine machine_;
    host::ModuleHandle module_ = 0;
    const KrldWindowSystemApi* ws = nullptr;
    KrldAnchor anchor = 0;
    KrldQueue queue = 0;
};

}  // namespace winsystest
