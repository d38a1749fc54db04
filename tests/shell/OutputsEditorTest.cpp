/*
 * Drives the editable list of outputs as a dialog would and compares its display lines and its
 * resulting settings. The additions run in order against one editor, so whether a row is accepted,
 * and which name it gets, depends on the rows accepted before it. Removals then work on the list
 * those additions left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/OutputsEditor.h"

namespace sevrin {
namespace {

std::vector<std::string> Items(const OutputsEditor& editor) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < editor.Count(); ++i) items.push_back(editor.ItemText(i));
    return items;
}

// The dialog's list: added as the settings file's rules allow, one line for
// what is wrong, and never empty.
TEST(OutputsEditorTest, AddsAndRemovesByTheSettingsFilesRules) {
    OutputConfig gspro;
    OutputsEditor editor({gspro});
    EXPECT_EQ(Items(editor), std::vector<std::string>{"GSPro: GSPro at 127.0.0.1:921"});
    EXPECT_FALSE(editor.CanRemove());
    EXPECT_FALSE(editor.Remove(0));

    struct Add {
        SenderKind kind;
        std::string host, port, name, error;
    };
    const Add adds[] = {
        {kSenderGSpro, "192.168.1.30", "", "Coach PC", ""},
        {kSenderGSpro, "", "9210", "", ""},
        {kSenderE6, "", "", "", ""},
        {kSenderGSpro, "localhost", "", "", "'localhost' is not a dotted IPv4 address"},
        {kSenderGSpro, "", "70000", "", "'70000' is not a port (1-65535)"},
        {kSenderProTee, "", "921", "", "GSPro sends to 127.0.0.1:921 already"},
        {kSenderGSpro, "10.0.0.5", "", "Coach PC", "another output is called Coach PC"},
    };
    for (const Add& add : adds) {
        EXPECT_EQ(editor.Add(add.kind, add.host, add.port, add.name), add.error) << add.host;
    }
    EXPECT_EQ(Items(editor), (std::vector<std::string>{
                                 "GSPro: GSPro at 127.0.0.1:921",
                                 "Coach PC: GSPro at 192.168.1.30:921",
                                 "GSPro 2: GSPro at 127.0.0.1:9210",
                                 "E6 Connect: E6 Connect at 127.0.0.1:2483",
                             }));
    // Later outputs move down one place, so Coach PC is now at 0 and GSPro 2 at 1. Index 7 is past
    // the end and must change nothing.
    EXPECT_TRUE(editor.Remove(0));
    EXPECT_FALSE(editor.Remove(7));
    ASSERT_EQ(editor.Outputs().size(), 3u);
    EXPECT_EQ(editor.Outputs()[0].name, "Coach PC");
    // What was typed is kept as typed: no source, the default names marked.
    EXPECT_TRUE(editor.Outputs()[0].source.empty());
    EXPECT_FALSE(editor.Outputs()[0].defaultName);
    EXPECT_TRUE(editor.Outputs()[1].defaultName);
    EXPECT_EQ(editor.Outputs()[1].port, 9210);
}

}  // namespace
}  // namespace sevrin
