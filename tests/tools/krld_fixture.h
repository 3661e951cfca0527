// The machine the krld tests run on: a test machine with the adapter-mode
// service, a display driver, adapter data and a small monitor database, and
// the helpers that read krld's output.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/krld_runner.h"

namespace krldtest {

// The machine description: NEVRALUX loaded, a display driver whose default
// resolution is 1024 x 768 x 256.
inline std::string HostWithAdapter() {
    return TestMachine::DefaultHostToml() + ModulesToml({"NEVRALUX"}) +
           "\n[display]\ndriver = \"KRLDSIM\"\n"
           "resolutions = [{ width = 640, height = 480, colors = 256, flags = 64 },"
           " { width = 800, height = 600, colors = 256, flags = 64 },"
           " { width = 1024, height = 768, colors = 256, flags = 64 },"
           " { width = 1024, height = 768, colors = 65536, flags = 64 }]\n"
           "default = { width = 1024, height = 768, colors = 256 }\n";
}

// The adapter's modes: ids 1 to 7; the only 65536-colour mode is id 7.
inline const char* KELF_DATA =
    "adapter \"Quillon VX\"\n"
    "mode 1 640x480 8 256 60 31 - -\n"
    "mode 2 640x480 8 256 72 37 - -\n"
    "mode 3 800x600 8 256 60 37 + +\n"
    "mode 4 800x600 8 256 72 48 + +\n"
    "mode 5 1024x768 8 256 60 48 - -\n"
    "mode 6 1024x768 8 256 70 56 - -\n"
    "mode 7 1024x768 16 65536 60 48 - -\n";

// Two monitors; the database lists them, and each one's modes, in the
// reverse of the file's order.
inline const char* MONITOR_DIF =
    "[DIFVersion]\r\n1\r\n"
    "[Monitor]\r\nOEMString = \"Ulmaro 15\"\r\n"
    "[ModeInfo]\r\n\tXResolution = 640\r\n\tYResolution = 480\r\n\tVerticalRefresh = 60\r\n"
    "\tHorizontalRefresh = 31\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n"
    "[ModeInfo]\r\n\tXResolution = 800\r\n\tYResolution = 600\r\n\tVerticalRefresh = 56\r\n"
    "\tHorizontalRefresh = 35\r\n\tVPolarityPositive = 1\r\n\tHPolarityPositive = 1\r\n"
    "[Monitor]\r\nOEMString = \"Tessary 17\"\r\n"
    "[ModeInfo]\r\n\tXResolution = 640\r\n\tYResolution = 480\r\n\tVerticalRefresh = 72\r\n"
    "\tHorizontalRefresh = 37\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n"
    "[ModeInfo]\r\n\tXResolution = 800\r\n\tYResolution = 600\r\n\tVerticalRefresh = 72\r\n"
    "\tHorizontalRefresh = 48\r\n\tVPolarityPositive = 1\r\n\tHPolarityPositive = 1\r\n"
    "[ModeInfo]\r\n\tXResolution = 1024\r\n\tYResolution = 768\r\n\tVerticalRefresh = 70\r\n"
    "\tHorizontalRefresh = 56\r\n\tVPolarityPositive = 0\r\n\tHPolarityPositive = 0\r\n";

class KrldTest : public ::testing::Test {
protected:
    KrldTest() : machine(HostWithAdapter()) {}
    void SetUp() override {
        machine.Write("cfg/kelfdata.nlx", KELF_DATA);
        machine.Write("cfg/monitor.dif", MONITOR_DIF);
    }

    // The test machine's environment is the test process's own, which krld
    // inherits.
    KrldResult Run(const std::vector<std::string>& arguments) { return RunKrld(arguments); }

    // Runs krld with --json added; checks that it printed one JSON document.
    nlohmann::json RunJson(std::vector<std::string> arguments, int expectedExit = 0) {
        arguments.insert(arguments.begin(), "--json");
        KrldResult result = RunKrld(arguments);
        EXPECT_EQ(result.exitCode, expectedExit) << Describe(result);
        nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << Describe(result);
        return document;
    }

    TestMachine machine;
};

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The width of the label column of `krld status`.
inline constexpr size_t STATUS_LABEL_WIDTH = 20;

// The value of a row "Label               value" of `krld status`.
inline std::string Row(const std::string& text, const std::string& label) {
    for (const std::string& line : Lines(text)) {
        if (line.size() >= STATUS_LABEL_WIDTH && line.compare(0, label.size(), label) == 0 &&
            line.find_first_not_of(' ', label.size()) == STATUS_LABEL_WIDTH) {
            return line.substr(STATUS_LABEL_WIDTH);
        }
    }
    return "<no row " + label + ">";
}

}  // namespace krldtest
