// The dialog templates and help panels of the resource module KRLDMRI, read
// as plain TOML, without the window system: every control the pages name is
// there with a kind that fits its role and the initial state the code relies
// on, a page's two forms carry the same controls, every template keeps the
// rules the window system enforces (known kinds and keys, unique ids, each
// control inside its dialog, none overlapping another), keyboard use works
// (tab stops, choice groups, no mnemonic twice in a dialog), and the help
// panels have a title and a text.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/krldmri_expected.h"
#include "tests/support/test_support.h"

namespace {

using krldtest::ExpectedDialog;
using krldtest::Role;
using krldtest::Start;

// One control as the file gives it. The defaults stand for a key that is absent or of the wrong
// type and are chosen to fail a check later: -1 is no id and no position, and a size of 0 is
// refused by ControlsLieInsideTheirDialogAndApart. An omission therefore cannot pass for a real
// value.
struct Control {
    int64_t id = -1;
    std::string kind;
    std::string text;
    int64_t x = -1, y = -1, width = 0, height = 0;
    // A flag the file leaves out counts as false, so a template writes just the flags it sets.
    bool hidden = false, disabled = false, checked = false, group = false, tabstop = false;
};

// The controls stay in the order of the file. KeyboardReachesEveryControl depends on that, since
// it judges a choice button by the controls before and after it.
struct Dialog {
    int64_t width = 0, height = 0;
    std::vector<Control> controls;
};

// The kinds a template may use. A new kind also has to be weighed in Focusable, Fits and
// ButtonsHaveTexts, which compare the same strings: a kind missing from Focusable is treated as
// one that must not be a tab stop.
const std::set<std::string> kKinds = {"text",   "button",  "default-button", "help-button", "checkbox", "3state",
                                      "choice", "listbox", "entry",          "group",       "notebook"};
// Checking the keys against a list is what catches a misspelt one. Without it "tabstp = true"
// would read as a control with no tabstop key, and the flag would quietly be false.
const std::set<std::string> kControlKeys = {"id",     "kind",   "text",     "x",       "y",     "width",
                                            "height", "hidden", "disabled", "checked", "group", "tabstop"};
const std::set<std::string> kDialogKeys = {"title", "width", "height", "controls"};

// Of the kinds in kKinds, "text" and "group" are the two left out. An unknown kind also gives
// false here; ReadDialog has reported it by then.
bool Focusable(const std::string& kind) {
    return kind == "button" || kind == "default-button" || kind == "help-button" || kind == "checkbox" ||
           kind == "3state" || kind == "choice" || kind == "listbox" || kind == "entry" || kind == "notebook";
}

// A role says what the code does with a control, which may leave the template a choice of kinds: a
// push button may be the plain, the default or the help one, and a check box may have two or three
// states.
bool Fits(Role role, const std::string& kind) {
    switch (role) {
        case Role::Text:
            return kind == "text";
        case Role::PushButton:
            return kind == "button" || kind == "default-button" || kind == "help-button";
        case Role::CheckBox:
            return kind == "checkbox" || kind == "3state";
        case Role::Choice:
            return kind == "choice";
        case Role::List:
            return kind == "listbox";
        case Role::Entry:
            return kind == "entry";
        case Role::Any:
            // Accepts even a kind outside kKinds; FileFollowsTheFormat is the test that fails for
            // that.
            return true;
    }
    // Reached just for a Role value without a case above, which then fits nothing.
    return false;
}

// The file as the window system reads it. Every departure from the format is
// a problem, named with where it is; reading goes on so that one run names
// them all.
class Templates {
public:
    // Reads the whole file at once. After a syntax error there is one problem and no dialog, so
    // the tests that look for a certain dialog fail on a null pointer as well.
    explicit Templates(const std::string& path) {
        try {
            document_ = toml::parse_file(path);
        } catch (const toml::parse_error& error) {
            std::ostringstream text;
            text << path << ": " << error.description() << " at " << error.source().begin;
            problems_.push_back(text.str());
            // document_ is still empty here; going on would add a misleading "no [dialogs] table"
            // to the syntax error.
            return;
        }
        // as_table gives null both for an absent key and for one that is not a table, so the two
        // share one message.
        if (const toml::table* dialogs = document_["dialogs"].as_table()) {
            for (const auto& [key, node] : *dialogs) ReadDialog(std::string(key.str()), node);
        } else {
            problems_.push_back("no [dialogs] table");
        }
    }

    const std::vector<std::string>& problems() const { return problems_; }
    const std::map<uint16_t, Dialog>& dialogs() const { return dialogs_; }
    // Null when the file has no such dialog, or when its entry had a bad id or was not a table.
    // The pointer stays good as long as the Templates object, since dialogs_ does not change after
    // the constructor.
    const Dialog* dialog(uint16_t id) const {
        auto found = dialogs_.find(id);
        return found == dialogs_.end() ? nullptr : &found->second;
    }
    // The constructor looks at the dialogs alone; HelpPanelsHaveTitleAndText takes the panels from
    // here.
    const toml::table& document() const { return document_; }

private:
    void Problem(const std::string& where, const std::string& what) { problems_.push_back(where + ": " + what); }

    // An absent key is no problem at this point: the caller decides whether it may be left out. A
    // value of another type is reported at once and then treated as absent, so an id given as a
    // string yields two problems, "id is not an integer" and "id must be given".
    std::optional<int64_t> Integer(const toml::table& table, const char* key, const std::string& where) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return std::nullopt;
        if (const toml::value<int64_t>* value = node->as_integer()) return value->get();
        Problem(where, std::string(key) + " is not an integer");
        return std::nullopt;
    }

    // Takes a TOML boolean and nothing else: "hidden = 1" is reported and counts as false.
    bool Flag(const toml::table& table, const char* key, const std::string& where) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return false;
        if (const toml::value<bool>* value = node->as_boolean()) return value->get();
        Problem(where, std::string(key) + " is not true or false");
        return false;
    }

    // Reads one entry of the dialogs table. Just a bad id or an entry that is no table drops the
    // dialog; any other fault is noted and the dialog is kept with defaults in place of what could
    // not be read.
    void ReadDialog(const std::string& key, const toml::node& node) {
        const std::string where = "dialog " + key;
        uint64_t id = 0;
        // The order matters. The tests for digits and for at most five characters come first, so
        // std::stoull gets a number it can neither refuse nor find too large. The range is
        // compared last: "65536" passes the first tests and fails there, "0" fails at the
        // comparison with 0, and "3270" becomes the id 3270.
        if (key.empty() || key.size() > 5 || key.find_first_not_of("0123456789") != std::string::npos ||
            (id = std::stoull(key)) == 0 || id > 65535) {
            Problem(where, "the id is not a number from 1 to 65535");
            return;
        }
        const toml::table* table = node.as_table();
        if (table == nullptr) {
            Problem(where, "not a table");
            return;
        }
        for (const auto& [name, value] : *table) {
            if (!kDialogKeys.count(std::string(name.str()))) Problem(where, "unknown key " + std::string(name.str()));
        }
        // The title may be missing, but if it is there it must be a string.
        if (const toml::node* title = table->get("title"); title != nullptr && !title->is_string()) {
            Problem(where, "title is not a text");
        }
        Dialog dialog;
        // 0 for an absent size makes the check below catch a missing and a non-positive size
        // alike.
        dialog.width = Integer(*table, "width", where).value_or(0);
        dialog.height = Integer(*table, "height", where).value_or(0);
        if (dialog.width <= 0 || dialog.height <= 0) Problem(where, "width and height must be given and above 0");
        const toml::array* controls = table->get_as<toml::array>("controls");
        if (controls == nullptr) {
            Problem(where, "no controls list");
        } else {
            for (size_t i = 0; i < controls->size(); ++i) {
                // The position in the list, from 0, names the control in messages, because its id
                // may be the very thing that is missing.
                const std::string at = where + " control " + std::to_string(i);
                const toml::table* entry = controls->get(i)->as_table();
                if (entry == nullptr) {
                    Problem(at, "not a table");
                    // Such an element is left out, so dialog.controls can be shorter than the list
                    // in the file.
                    continue;
                }
                for (const auto& [name, value] : *entry) {
                    if (!kControlKeys.count(std::string(name.str()))) {
                        Problem(at, "unknown key " + std::string(name.str()));
                    }
                }
                Control control;
                control.id = Integer(*entry, "id", at).value_or(-1);
                // 0 is a valid id here. Several controls of a dialog may share it, which is why
                // the tests for unique ids and for matching forms pass over it.
                if (control.id < 0 || control.id > 65535) Problem(at, "id must be given, 0 to 65535");
                // A kind that is absent or not a string leaves control.kind empty, and the check
                // below then reports it as an unknown kind.
                if (const toml::node* kind = entry->get("kind"); kind != nullptr && kind->is_string()) {
                    control.kind = kind->as_string()->get();
                }
                if (!kKinds.count(control.kind)) Problem(at, "kind \"" + control.kind + "\" is not one of the kinds");
                // A missing text is accepted for any kind here; ButtonsHaveTexts decides which
                // controls need one.
                if (const toml::node* text = entry->get("text")) {
                    if (text->is_string()) {
                        control.text = text->as_string()->get();
                    } else {
                        Problem(at, "text is not a text");
                    }
                }
                // Absent positions and sizes add no problem of their own. They keep values that
                // ControlsLieInsideTheirDialogAndApart refuses, -1 being left of or above the
                // dialog.
                control.x = Integer(*entry, "x", at).value_or(-1);
                control.y = Integer(*entry, "y", at).value_or(-1);
                control.width = Integer(*entry, "width", at).value_or(0);
                control.height = Integer(*entry, "height", at).value_or(0);
                control.hidden = Flag(*entry, "hidden", at);
                control.disabled = Flag(*entry, "disabled", at);
                control.checked = Flag(*entry, "checked", at);
                control.group = Flag(*entry, "group", at);
                control.tabstop = Flag(*entry, "tabstop", at);
                // A control with problems is added all the same, so the other tests judge it too.
                dialog.controls.push_back(control);
            }
        }
        dialogs_[static_cast<uint16_t>(id)] = std::move(dialog);
    }

    toml::table document_;
    std::vector<std::string> problems_;
    std::map<uint16_t, Dialog> dialogs_;
};

// The file is parsed on the first call and shared by the tests from then on. It is const, so no
// test can change what another one sees, and pointers into it hold for the whole run.
const Templates& Resource() {
    static const Templates templates(krldtest::SourceDirectory() + "/platform/krldmri/KRLDMRI.res");
    return templates;
}

// Names a control in failure messages, for example: dialog 3270 control 1 (default-button "OK").
// Without a text the quoted part is left out.
std::string Name(uint16_t dialog, const Control& control) {
    return "dialog " + std::to_string(dialog) + " control " + std::to_string(control.id) + " (" + control.kind +
           (control.text.empty() ? "" : " \"" + control.text + "\"") + ")";
}

// Gives the first control with this id, or null. Asking for 0 would give an arbitrary one of those
// that share it.
const Control* Find(const Dialog& dialog, uint16_t id) {
    for (const Control& control : dialog.controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

TEST(KrldmriTemplatesTest, FileFollowsTheFormat) {
    const Templates& templates = Resource();
    // The problems are joined into one message, so a single failure shows the full list.
    std::string all;
    for (const std::string& problem : templates.problems()) all += problem + "\n";
    EXPECT_TRUE(templates.problems().empty()) << all;
}

TEST(KrldmriTemplatesTest, EveryNamedControlHasItsRoleAndInitialState) {
    for (const ExpectedDialog& expected : krldtest::ExpectedDialogs()) {
        // Where a page has one form, newer and older are the same id and the dialog is simply
        // checked twice.
        for (uint16_t id : {expected.newer, expected.older}) {
            SCOPED_TRACE(std::string(expected.name) + ", dialog " + std::to_string(id));
            const Dialog* dialog = Resource().dialog(id);
            // A missing dialog ends the whole test, since there is nothing to search; a missing
            // control below is recorded and the loop goes on to the next one.
            ASSERT_NE(dialog, nullptr) << "the dialog is missing";
            EXPECT_FALSE(dialog->controls.empty()) << "a dialog shows something";
            for (const krldtest::ExpectedControl& wanted : expected.controls) {
                const Control* control = Find(*dialog, wanted.id);
                if (control == nullptr) {
                    ADD_FAILURE() << "control " << wanted.id << " is missing";
                    continue;
                }
                const std::string name = Name(id, *control);
                EXPECT_TRUE(Fits(wanted.role, control->kind)) << name << ": kind does not fit its role";
                // With Start::Either the template may show or hide the control at first. The
                // disabled state has no such freedom and is compared in each case.
                if (wanted.start != Start::Either) {
                    EXPECT_EQ(control->hidden, wanted.start == Start::Hidden) << name << ": initially hidden";
                }
                EXPECT_EQ(control->disabled, wanted.disabled) << name << ": initially disabled";
            }
        }
    }
}

// The details dialog's OK is command 1, and Enter presses it.
TEST(KrldmriTemplatesTest, DetailsOkIsTheDefaultButton) {
    for (uint16_t id : {3270, 3230}) {
        SCOPED_TRACE(id);
        const Dialog* dialog = Resource().dialog(id);
        ASSERT_NE(dialog, nullptr);
        const Control* ok = Find(*dialog, 1);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->kind, "default-button");
        int defaults = 0;
        // The comparison adds 1 or 0. Control 1 is known to be a default button by now, so a total
        // of 1 means that there is no second one.
        for (const Control& control : dialog->controls) defaults += control.kind == "default-button";
        EXPECT_EQ(defaults, 1);
    }
}

// A page is a dialog inside the notebook: Enter must not press any of its
// buttons behind the code's back.
TEST(KrldmriTemplatesTest, PagesHaveNoDefaultButton) {
    // The ids are listed by hand: a new page has to be added here to be covered.
    for (uint16_t id : {1000, 1050, 1100, 1150, 3250, 3225, 3100, 3150}) {
        const Dialog* dialog = Resource().dialog(id);
        ASSERT_NE(dialog, nullptr) << id;
        for (const Control& control : dialog->controls) EXPECT_NE(control.kind, "default-button") << Name(id, control);
    }
}

TEST(KrldmriTemplatesTest, BothFormsCarryTheSameControls) {
    for (const ExpectedDialog& expected : krldtest::ExpectedDialogs()) {
        // One id for both forms means one dialog, with nothing to compare it to.
        if (expected.newer == expected.older) continue;
        SCOPED_TRACE(expected.name);
        const Dialog* newer = Resource().dialog(expected.newer);
        const Dialog* older = Resource().dialog(expected.older);
        ASSERT_NE(newer, nullptr);
        ASSERT_NE(older, nullptr);
        // Indexed by id, since the two forms may list their controls in a different order.
        // Controls with id 0 cannot be paired and are left out.
        std::map<int64_t, const Control*> ofNewer, ofOlder;
        for (const Control& control : newer->controls) {
            if (control.id != 0) ofNewer[control.id] = &control;
        }
        for (const Control& control : older->controls) {
            if (control.id != 0) ofOlder[control.id] = &control;
        }
        for (const auto& [id, control] : ofNewer) {
            auto other = ofOlder.find(id);
            if (other == ofOlder.end()) {
                ADD_FAILURE() << "control " << id << " of " << expected.newer << " is missing in " << expected.older;
                continue;
            }
            // Kind and initial state must agree, because the same code drives either form.
            // Position, size and text are not compared and may differ.
            EXPECT_EQ(control->kind, other->second->kind) << "control " << id;
            EXPECT_EQ(control->hidden, other->second->hidden) << "control " << id;
            EXPECT_EQ(control->disabled, other->second->disabled) << "control " << id;
            EXPECT_EQ(control->checked, other->second->checked) << "control " << id;
        }
        // The other direction needs presence alone; controls found in both forms were compared in
        // the loop above.
        for (const auto& [id, control] : ofOlder) {
            EXPECT_TRUE(ofNewer.count(id))
                << "control " << id << " of " << expected.older << " is missing in " << expected.newer;
        }
    }
}

TEST(KrldmriTemplatesTest, ControlsLieInsideTheirDialogAndApart) {
    for (const auto& [id, dialog] : Resource().dialogs()) {
        std::set<int64_t> ids;
        for (size_t i = 0; i < dialog.controls.size(); ++i) {
            const Control& control = dialog.controls[i];
            const std::string name = Name(id, control);
            EXPECT_GT(control.width, 0) << name;
            EXPECT_GT(control.height, 0) << name;
            // A control may touch the edge: x 10 and width 90 fit a dialog of width 100, as 10 +
            // 90 <= 100, while width 91 does not.
            EXPECT_TRUE(control.x >= 0 && control.y >= 0 && control.x + control.width <= dialog.width &&
                        control.y + control.height <= dialog.height)
                << name << " at " << control.x << "," << control.y << " size " << control.width << "x" << control.height
                << " is outside the dialog's " << dialog.width << "x" << dialog.height;
            if (control.id != 0) {
                // insert returns false in second when the id is already in the set.
                EXPECT_TRUE(ids.insert(control.id).second) << name << ": id given twice";
            }
            // Starting at i + 1 takes each pair once and never compares a control with itself. No
            // kind is exempt, so a control of kind "group" may not enclose others either.
            for (size_t j = i + 1; j < dialog.controls.size(); ++j) {
                const Control& other = dialog.controls[j];
                // Two rectangles are apart if one ends before the other begins, across or down.
                // Touching counts as apart: with x 10 and width 40 a neighbour at x 50 passes,
                // since 50 <= 50; at x 49 it has to lie wholly above or below.
                const bool apart = control.x + control.width <= other.x || other.x + other.width <= control.x ||
                                   control.y + control.height <= other.y || other.y + other.height <= control.y;
                EXPECT_TRUE(apart) << name << " overlaps " << Name(id, other);
            }
        }
    }
}

// Tab reaches every control that takes input; a run of choice buttons is one
// group, entered by Tab at its first button and closed by the next group.
TEST(KrldmriTemplatesTest, KeyboardReachesEveryControl) {
    for (const auto& [id, dialog] : Resource().dialogs()) {
        const std::vector<Control>& controls = dialog.controls;
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& control = controls[i];
            const std::string name = Name(id, control);
            if (!Focusable(control.kind)) {
                EXPECT_FALSE(control.tabstop) << name << ": Tab cannot stop at it";
                continue;
            }
            if (control.kind != "choice") {
                EXPECT_TRUE(control.tabstop) << name;
                continue;
            }
            // A run starts at the top of the dialog or after a control of another kind. The test
            // for i == 0 must come first, as it keeps controls[i - 1] inside the vector.
            const bool first = i == 0 || controls[i - 1].kind != "choice";
            if (first) {
                EXPECT_TRUE(control.group && control.tabstop) << name << ": first of its choice buttons";
            } else {
                // A group flag in the middle would split the run in two. Whether a later button
                // has a tab stop is not checked.
                EXPECT_FALSE(control.group) << name << ": one group for the run of choice buttons";
            }
            const bool last = i + 1 == controls.size() || controls[i + 1].kind != "choice";
            // Take choice, choice, entry: the first needs group and tabstop, the second must not
            // have group, and the entry must have group to close the run. A run at the very end of
            // the dialog needs no control to close it.
            if (last && i + 1 < controls.size()) {
                EXPECT_TRUE(controls[i + 1].group) << Name(id, controls[i + 1]) << ": ends the choice group";
            }
        }
    }
}

TEST(KrldmriTemplatesTest, MnemonicsAreMarkedOnceAndNotRepeated) {
    for (const auto& [id, dialog] : Resource().dialogs()) {
        // Maps each mnemonic of this dialog, in lower case, to the name of the control that took
        // it first.
        std::map<char, std::string> taken;
        for (const Control& control : dialog.controls) {
            const std::string name = Name(id, control);
            const size_t tilde = control.text.find('~');
            if (tilde == std::string::npos) continue;
            EXPECT_EQ(control.text.find('~', tilde + 1), std::string::npos) << name << ": one mnemonic";
            // This must stop the test, because the next line reads the character after the tilde;
            // a text that ends in ~ has none.
            ASSERT_LT(tilde + 1, control.text.size()) << name << ": ~ marks the next character";
            // Lower case makes "~Apply" and "Un~apply" clash, as both give 'a'. The cast to
            // unsigned char is needed because std::tolower is undefined for negative values, which
            // a plain char may hold.
            const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(control.text[tilde + 1])));
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(key))) << name;
            // emplace leaves an existing entry as it is, so at->second is the earlier control and
            // the message can name both.
            auto [at, fresh] = taken.emplace(key, name);
            EXPECT_TRUE(fresh) << name << " repeats the mnemonic of " << at->second;
        }
    }
}

// Push buttons and check boxes say what they do; the code fills in the rest.
TEST(KrldmriTemplatesTest, ButtonsHaveTexts) {
    for (const auto& [id, dialog] : Resource().dialogs()) {
        for (const Control& control : dialog.controls) {
            // A help button is not asked for a text here, nor are list boxes, entries, groups and
            // notebooks.
            if (control.kind == "button" || control.kind == "default-button" || control.kind == "checkbox" ||
                control.kind == "3state" || control.kind == "choice") {
                EXPECT_FALSE(control.text.empty()) << Name(id, control);
            }
            // Id 0 may be shared, so it does not single out one control to be filled in later:
            // such a text must bring its words. A text with its own id may start empty.
            if (control.kind == "text" && control.id == 0) {
                EXPECT_FALSE(control.text.empty()) << Name(id, control);
            }
        }
    }
}

TEST(KrldmriTemplatesTest, HelpPanelsHaveTitleAndText) {
    const toml::table* panels = Resource().document()["panels"].as_table();
    ASSERT_NE(panels, nullptr) << "no [panels] table";
    for (const krldtest::ExpectedPanel& expected : krldtest::ExpectedPanels()) {
        SCOPED_TRACE(std::string(expected.page) + ", panel " + std::to_string(expected.id));
        // Panel ids are TOML keys and therefore strings, so the number is looked up in its plain
        // decimal form.
        const toml::table* panel = panels->get_as<toml::table>(std::to_string(expected.id));
        ASSERT_NE(panel, nullptr) << "the panel is missing";
        const toml::value<std::string>* title = panel->get_as<std::string>("title");
        const toml::value<std::string>* text = panel->get_as<std::string>("text");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(title->get().empty());
        // The size is counted in bytes, not characters.
        EXPECT_GE(text->get().size(), 100u) << "a help text explains the page";
    }
    // This loop also takes in panels that ExpectedPanels does not list: each must be a table with
    // no keys besides title and text.
    for (const auto& [key, node] : *panels) {
        const toml::table* panel = node.as_table();
        ASSERT_NE(panel, nullptr) << key.str();
        for (const auto& [name, value] : *panel) {
            EXPECT_TRUE(name.str() == "title" || name.str() == "text") << "panel " << key.str() << ": " << name.str();
        }
    }
}

}  // namespace
