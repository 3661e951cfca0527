// `krld screen [--explain]`: the Screen page's resolution and refresh lists as
// the page would build them now, asked of the library (QueryScreenLists,
// which runs the page's own routines on a hidden dialog and changes
// nothing), and with --explain why each of the driver's resolutions is listed
// or left out (ExplainScreenLists) and why the refresh rate is preselected.
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace krld {

namespace {

// The word for the JSON "reason" of one explained resolution. A code the switch does not name
// becomes "unknown" here, while ResolutionSentence keeps its number for the reader.
std::string ResolutionWords(uint32_t reason) {
    switch (reason) {
        case KRLD_SCREEN_LISTED:
            return "listed";
        case KRLD_SCREEN_NOT_OFFERED:
            return "not-offered";
        case KRLD_SCREEN_NO_ADAPTER_MODE:
            return "no-adapter-mode";
        case KRLD_SCREEN_ABOVE_MONITOR_LIMIT:
            return "above-monitor-limit";
        case KRLD_SCREEN_ALLOWED_NO_CONFIG:
            return "allowed-no-configuration";
        case KRLD_SCREEN_ALLOWED_OTHER_ADAPTER:
            return "allowed-other-adapter";
        case KRLD_SCREEN_ALLOWED_NO_ADAPTER_MODES:
            return "allowed-no-adapter-modes";
        case KRLD_SCREEN_ALLOWED_NO_MONITORS:
            return "allowed-no-monitors";
        case KRLD_SCREEN_ALLOWED_NO_MONITOR_CHOSEN:
            return "allowed-no-monitor-chosen";
    }
    return "unknown";
}

// Tests the reasons that leave a resolution out, so every other code, even one ResolutionWords
// calls "unknown", counts as listed. A new reason for leaving out has to be added here too, or the
// JSON would show "listed": true beside it.
bool Listed(uint32_t reason) {
    return reason != KRLD_SCREEN_NOT_OFFERED && reason != KRLD_SCREEN_NO_ADAPTER_MODE &&
           reason != KRLD_SCREEN_ABOVE_MONITOR_LIMIT;
}

std::string Size(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// KRLD_NOT_GIVEN shares the field with real rates, so it is tested before the number is formatted:
// 75 gives "75 Hz", the marker gives "not given".
std::string Limit(uint32_t limit) {
    return limit == KRLD_NOT_GIVEN ? std::string("not given") : std::to_string(limit) + " Hz";
}

// The text counterpart of ResolutionWords and Listed: the sentences that begin with "left out"
// belong to the same reasons for which Listed returns false, and the two must stay in step. For a
// 1024 x 768 record with 256 colours and KRLD_SCREEN_NO_ADAPTER_MODE it gives "left out: the
// adapter has no mode of 1024 x 768 with 256 colours".
std::string ResolutionSentence(const KrldScreenReason& why) {
    const DriverResolution& r = why.Record;
    switch (why.Reason) {
        case KRLD_SCREEN_LISTED:
            return "listed: an adapter rate at this size and colour count is within the monitor's limit (" +
                   Limit(why.Limit) + ")";
        case KRLD_SCREEN_NOT_OFFERED:
            return "left out: not offered by the display driver";
        case KRLD_SCREEN_NO_ADAPTER_MODE:
            return "left out: the adapter has no mode of " + Size(r.Width, r.Height) + " with " +
                   std::to_string(r.Colors) + " colours";
        case KRLD_SCREEN_ABOVE_MONITOR_LIMIT:
            return "left out: the monitor's limit at this size (" + Limit(why.Limit) + ") is below every adapter rate";
        case KRLD_SCREEN_ALLOWED_NO_CONFIG:
            return "listed: allowed because there is no configuration";
        case KRLD_SCREEN_ALLOWED_OTHER_ADAPTER:
            return "listed: allowed because the configuration is for another adapter";
        case KRLD_SCREEN_ALLOWED_NO_ADAPTER_MODES:
            return "listed: allowed because the adapter's modes are unknown";
        case KRLD_SCREEN_ALLOWED_NO_MONITORS:
            return "listed: allowed because the monitor database is empty";
        case KRLD_SCREEN_ALLOWED_NO_MONITOR_CHOSEN:
            return "listed: allowed because no monitor is chosen";
    }
    return "reason " + std::to_string(why.Reason);
}

std::string RefreshWords(uint32_t reason) {
    switch (reason) {
        case KRLD_REFRESH_NOT_BUILT:
            return "not-built";
        case KRLD_REFRESH_NO_MONITOR:
            return "no-monitor";
        case KRLD_REFRESH_DEFAULT_ENTRY:
            return "default-entry";
        case KRLD_REFRESH_CONFIGURED:
            return "configured";
        case KRLD_REFRESH_HIGHEST:
            return "highest-allowed";
        case KRLD_REFRESH_NONE_ALLOWED:
            return "none-allowed";
    }
    return "unknown";
}

// Worded to follow "within" in RefreshSentence, which is why it differs from Limit: 75 reads
// "within the monitor's limit of 75 Hz", and without a limit "within the monitor, which gives no
// limit at this size".
std::string LimitPhrase(uint32_t limit) {
    return limit == KRLD_NOT_GIVEN ? std::string("the monitor, which gives no limit at this size")
                                   : "the monitor's limit of " + std::to_string(limit) + " Hz";
}

std::string RefreshSentence(const KrldScreenLists& lists) {
    // Used only where a real rate was chosen (configured or highest). Elsewhere RefreshChosen can
    // be 0 or KRLD_NOT_GIVEN, which would read as a nonsensical rate.
    const std::string rate = std::to_string(lists.RefreshChosen) + " Hz";
    switch (lists.RefreshReason) {
        case KRLD_REFRESH_NOT_BUILT:
            return "The page shows no refresh list: the adapter's modes or the monitor database are missing, or no "
                   "resolution is chosen.";
        case KRLD_REFRESH_NO_MONITOR:
            return "No refresh rate is preselected: no monitor is chosen, so the page leaves the refresh list as it "
                   "was.";
        case KRLD_REFRESH_DEFAULT_ENTRY:
            return "The default entry is preselected: the configured rate is the default (255), so every adapter "
                   "rate follows it, without the monitor's limit.";
        case KRLD_REFRESH_CONFIGURED:
            return rate + " is preselected: it is the configured rate and within " + LimitPhrase(lists.RefreshLimit) +
                   ".";
        case KRLD_REFRESH_HIGHEST:
            // The marker for "not configured" must be caught before the number is printed. With 72
            // chosen, a limit of 75 and 85 configured, the sentence is "72 Hz is preselected: the
            // highest rate within the monitor's limit of 75 Hz, as the configured 85 Hz is above
            // it."
            return rate + " is preselected: the highest rate within " + LimitPhrase(lists.RefreshLimit) + ", as " +
                   (lists.RefreshConfigured == KRLD_REFRESH_NOT_CONFIGURED
                        ? std::string("no rate is configured for this resolution.")
                        : "the configured " + std::to_string(lists.RefreshConfigured) + " Hz is above it.");
        case KRLD_REFRESH_NONE_ALLOWED:
            return "No refresh rate is preselected: no adapter rate is within " + LimitPhrase(lists.RefreshLimit) + ".";
    }
    return "";
}

// Any page value other than the basic and ending ones is reported as "lists".
std::string PageWords(uint32_t page) {
    return page == KRLD_SCREEN_PAGE_BASIC ? "basic" : page == KRLD_SCREEN_PAGE_ENDS ? "ends" : "lists";
}

// Reads a two-dimensional text array as one flat run of rows, each size bytes long: with rows of
// 32 bytes, item 2 starts at byte 64. The count is clipped to KRLD_SCREEN_MAX_ITEMS so that a
// larger one cannot lead past the array; PrintList is given the unclipped count to tell of the
// rest.
std::vector<std::string> Items(const char* texts, uint32_t size, uint32_t count) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < count && i < KRLD_SCREEN_MAX_ITEMS; ++i) items.push_back(NameOf(texts + i * size, size));
    return items;
}

// A negative position means no selection and becomes null; 0 is the first entry and stays a
// number.
nlohmann::ordered_json Position(int32_t position) {
    return position < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(position);
}

// A negative selection matches no item, so no line gets the star.
void PrintList(const std::vector<std::string>& items, int32_t selection, uint32_t count) {
    for (size_t i = 0; i < items.size(); ++i) {
        std::cout << (static_cast<int32_t>(i) == selection ? "* " : "  ") << items[i] << "\n";
    }
    // The comparison also keeps the unsigned subtraction from wrapping. With a count of 12 and 10
    // items held, the line says "(2 more not shown)".
    if (count > items.size()) std::cout << "  (" << count - items.size() << " more not shown)\n";
}

}  // namespace

// Everything is fetched before anything is printed, so a failing query leaves no half-written
// listing or JSON document on standard output.
int RunScreen(const Session& session, bool explain) {
    // make_unique value-initialises the structure, and its text arrays stay off the stack.
    auto lists = std::make_unique<KrldScreenLists>();
    if (uint32_t result = session.api.QueryScreenLists(lists.get()); result != 0) {
        return ReportResult(session, result, Operation::ScreenLists);
    }
    std::vector<KrldScreenReason> reasons;
    if (explain) {
        uint32_t count = 0;
        // Asked twice: with no buffer for the number of records, then with a buffer of that size.
        if (uint32_t result = session.api.ExplainScreenLists(nullptr, 0, &count); result != 0) {
            return ReportResult(session, result, Operation::ScreenLists);
        }
        reasons.resize(count);
        if (uint32_t result = session.api.ExplainScreenLists(reasons.data(), count, &count); result != 0) {
            return ReportResult(session, result, Operation::ScreenLists);
        }
        // Fewer records than announced would leave blank ones at the end, so they are cut off. The
        // vector is not grown for a larger count, since that would only add blank records.
        if (count < reasons.size()) reasons.resize(count);
    }
    const std::vector<std::string> resolutions =
        Items(&lists->Resolutions[0][0], KRLD_SCREEN_TEXT_SIZE, lists->ResolutionCount);
    const std::vector<std::string> refreshes =
        Items(&lists->Refreshes[0][0], KRLD_SCREEN_RATE_SIZE, lists->RefreshCount);
    // Decided by the reason and not by the number of rates: a list that was built but is empty
    // still counts as built, and the text form then shows "(none)".
    const bool built = lists->RefreshReason != KRLD_REFRESH_NOT_BUILT;

    if (session.json) {
        // Markers are translated where a reader could take them for rates: "chosen" is "default"
        // for KRLD_NOT_GIVEN and null for 0, and "configured" is null when no rate is configured.
        // "limit" is passed on as the raw number, marker included.
        nlohmann::ordered_json document = {
            {"page", PageWords(lists->Page)},
            {"resolutions",
             {{"items", resolutions},
              {"selected", Position(lists->ResolutionSelection)},
              {"record", Position(lists->SelectedRecord)},
              {"width", lists->Width},
              {"height", lists->Height},
              {"colors", lists->Colors}}},
            {"refresh",
             {{"built", built},
              {"items", refreshes},
              {"selected", Position(lists->RefreshSelection)},
              {"chosen", lists->RefreshChosen == KRLD_NOT_GIVEN ? nlohmann::ordered_json("default")
                         : lists->RefreshChosen == 0            ? nlohmann::ordered_json(nullptr)
                                                                : nlohmann::ordered_json(lists->RefreshChosen)},
              {"reason", RefreshWords(lists->RefreshReason)},
              {"configured", lists->RefreshConfigured == KRLD_REFRESH_NOT_CONFIGURED
                                 ? nlohmann::ordered_json(nullptr)
                                 : nlohmann::ordered_json(lists->RefreshConfigured)},
              {"limit", lists->RefreshLimit}}}};
        if (explain) {
            // Made an array explicitly, so that no records give [] and not null.
            nlohmann::ordered_json records = nlohmann::ordered_json::array();
            for (const KrldScreenReason& why : reasons) {
                records.push_back({{"width", why.Record.Width},
                                   {"height", why.Record.Height},
                                   {"colors", why.Record.Colors},
                                   {"flags", why.Record.Flags},
                                   {"listed", Listed(why.Reason)},
                                   {"reason", ResolutionWords(why.Reason)},
                                   {"limit", why.Limit}});
            }
            document["explain"] = records;
        }
        PrintJson(document);
        // The document is printed even when the page would close at once; the exit status carries
        // that outcome, in the text form as well.
        return lists->Page == KRLD_SCREEN_PAGE_ENDS ? EXIT_FAILED : EXIT_OK;
    }

    if (lists->Page == KRLD_SCREEN_PAGE_ENDS) {
        std::cout << "The Screen page would close at once: its strings cannot be loaded, the display driver gives "
                     "no resolution list, or no listed resolution is current or the driver's default.\n";
    } else {
        if (lists->Page == KRLD_SCREEN_PAGE_BASIC) {
            std::cout << "The display driver offers only its basic mode; the page lists the display's own mode.\n";
        }
        std::cout << "Resolutions:\n";
        PrintList(resolutions, lists->ResolutionSelection, lists->ResolutionCount);
        if (built) {
            std::cout << "Refresh rates of " << Size(lists->Width, lists->Height) << " with " << lists->Colors
                      << " colours:\n";
            PrintList(refreshes, lists->RefreshSelection, lists->RefreshCount);
            // PrintList writes nothing for an empty list, so the heading would otherwise stand
            // alone.
            if (refreshes.empty()) std::cout << "  (none)\n";
        }
    }
    // The reasons are printed even when the page would close at once; only the refresh sentence is
    // held back then, as no lists were shown.
    if (explain) {
        std::cout << "Why:\n";
        for (const KrldScreenReason& why : reasons) {
            const std::string mode =
                Size(why.Record.Width, why.Record.Height) + " x " + std::to_string(why.Record.Colors);
            // setw pads only the next item: "640 x 480 x 256" has 15 characters and gets 7 spaces,
            // while a text longer than 22 is not cut but shifts its sentence.
            std::cout << "  " << std::left << std::setw(22) << mode << ResolutionSentence(why) << "\n";
        }
        if (lists->Page != KRLD_SCREEN_PAGE_ENDS) std::cout << "  " << RefreshSentence(*lists) << "\n";
    }
    return lists->Page == KRLD_SCREEN_PAGE_ENDS ? EXIT_FAILED : EXIT_OK;
}

}  // namespace krld
