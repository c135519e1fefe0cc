// Message boxes fit the screen: the text starts with a capital and its lines
// are broken at spaces (a long path after a slash) to a width any screen
// shows whole.

#include "host/host_warning.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(HostBoxText, LinesFitTheBoxAndTheTextStartsWithACapital) {
    const std::string path = "/opt/games/tessary/a/very/long/installation/folder/that/goes/on/and/on/for/ever";
    const std::string text = "the program's folder " + path +
                             " cannot be written (Permission denied), and neither can the other one, so your "
                             "settings cannot be kept.\n\nStart the program with --memcard-dir.";
    const std::string box = host_box_text(text);
    EXPECT_EQ(box.rfind("The program's folder", 0), 0u) << box;
    std::istringstream lines(box);
    std::string all;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), kHostBoxColumns) << line;
        all += line;
    }
    // Nothing is lost but the spaces a break took, and the paragraph stays.
    std::string squeezed;
    for (char c : text)
        if (c != ' ' && c != '\n') squeezed += c;
    std::string got;
    for (char c : all)
        if (c != ' ') got += c;
    squeezed[0] = 'T';
    EXPECT_EQ(got, squeezed);
    EXPECT_NE(box.find("kept.\n\nStart the program"), std::string::npos) << box;
    // The long path breaks after a slash.
    EXPECT_NE(box.find("/\n"), std::string::npos) << box;
    // A short text is left as it is.
    EXPECT_EQ(host_box_text("Short text."), "Short text.");
}

}  // namespace
