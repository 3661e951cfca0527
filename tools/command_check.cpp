// `krld check FILE...`: the library's own readers run over each file in a
// scratch machine, and every syntax error is printed as FILE:LINE:COLUMN at
// the position its error log would get. Each file is checked as a copy in a
// scratch directory, so nothing the readers do can reach the user's file or
// its directory.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "commands.h"

namespace krld {

namespace {

namespace fs = std::filesystem;

struct Position {
    int32_t line;
    int32_t column;
};

void CollectError(void* context, int32_t line, int32_t column) {
    static_cast<std::vector<Position>*>(context)->push_back({line, column});
}

}  // namespace

uint32_t CheckKindFor(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".cfg") == 0 ? KRLD_CHECK_CONFIG : KRLD_CHECK_DIF;
}

int RunCheck(const Session& session, const CheckMachine& machine, const std::vector<CheckedFile>& files,
             int forcedKind) {
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    uint32_t totalErrors = 0;
    bool failed = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const CheckedFile& file = files[i];
        const uint32_t kind = forcedKind >= 0 ? static_cast<uint32_t>(forcedKind) : CheckKindFor(file.absolute);
        nlohmann::ordered_json result = {{"file", file.given}, {"kind", kind == KRLD_CHECK_CONFIG ? "config" : "dif"}};

        // The copy keeps the file's name (it decides nothing, but the
        // library derives its paths from it) in a directory of its own.
        std::error_code failure;
        const fs::path copyDir = machine.copies / std::to_string(i);
        const fs::path copy = copyDir / fs::path(file.absolute).filename();
        std::string problem;
        if (!fs::is_regular_file(file.absolute, failure)) {
            problem = fs::exists(file.absolute, failure) ? "is not a regular file" : "does not exist";
        } else if (std::ifstream probe(file.absolute, std::ios::binary); !probe) {
            problem = "cannot be read";
        } else {
            fs::create_directories(copyDir, failure);
            if (!failure) fs::copy_file(file.absolute, copy, failure);
            if (failure) problem = "cannot be copied for checking: " + failure.message();
        }
        if (!problem.empty()) {
            std::cerr << "krld: " << file.given << " " << problem << "\n";
            result["problem"] = problem;
            result["errors"] = nullptr;
            results.push_back(result);
            failed = true;
            continue;
        }

        std::vector<Position> positions;
        uint32_t errors = 0;
        const std::string copyPath = copy.string();
        if (uint32_t status = session.api.CheckDataFile(copyPath.c_str(), kind, CollectError, &positions, &errors)) {
            MessageContext context;
            context.operation = Operation::CheckFile;
            context.file = file.given;
            const std::string message = DescribeResult(status, context);
            std::cerr << "krld: " << message << "\n";
            result["problem"] = message;
            result["errors"] = nullptr;
            results.push_back(result);
            failed = true;
            continue;
        }
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Position& position : positions) {
            if (!session.json) {
                std::cout << file.given << ":" << position.line << ":" << position.column << ": syntax error\n";
            }
            list.push_back({{"line", position.line}, {"column", position.column}});
        }
        result["errors"] = list;
        results.push_back(result);
        totalErrors += static_cast<uint32_t>(positions.size());
    }
    if (session.json) PrintJson({{"files", results}, {"errorCount", totalErrors}});
    return failed || totalErrors > 0 ? EXIT_FAILED : EXIT_OK;
}

}  // namespace krld
