/*
 * Holds the constant data that makes the shared updater the Brimlow one: screen texts, box
 * positions, file names and the rule for rewriting lines. It has no logic of its own.
 */
#include "exit_notice.h"
#include "profiles.h"

namespace updater {

namespace {
// Row, column, text: the rows must stay between the box's edges at 9 and 16. Row 13 is left out as
// a blank line between the paragraphs.
constexpr IntroLine kIntroLines[] = {
    {10, 20, "A file called UPDATE.DAT, which Quillet"},
    {11, 20, "creates, needs to be in this Current"},
    {12, 20, "Directory prior to running this Utility."},
    {14, 20, "Quillet will create this file when you"},
    {15, 20, "select Sort Message Conferences."},
};
}  // namespace

// The extern declaration in profiles.h gives this const object external linkage; without that
// include, main could not link to it. Initializers must keep the order in which UpdaterProfile
// declares its fields.
const UpdaterProfile kAreasProfile = {
    .backdropTitle = "Brimlow Areas File Updater v1.0 by Thornlay's Software",
    .introBox = {18, 9, 62, 16, kWhite, kBlack},
    .introLines = kIntroLines,
    .missingMapLines = {"Make sure Update.dat is in the same Directory with BRIMO.EXE.",
                        "The Registered version of Quillet creates Update.dat, when you",
                        "select Sort Message Conferences."},
    .dirPrompt = "Enter Full Path to Brimlow's Directory",
    .dirExample = "Example: C:\\FD\\Brimlow",
    .namePrompt = "Enter Name of your Brimlow's Area File",
    .nameExample = "Example: BRAreas.bbs",
    .outputFileName = "\\BRAREAS.new",
    .progressBox = {15, 9, 65, 13, kWhite, kLightBlue},
    .progressColumn = 17,
    .clearWidth = 30,
    .lineRule = LineRuleKind::AreaNumberRule,
    .savedMessage = "Your New Brimlow Areas File was Saved as",
    .outputDisplayName = "\\BRAreas.New",
    .copyAdvice = "Copy this File over your existing BRAreas.BBS File",
    .exitTitle = "Brimlow Areas File Updater (R) v1.0",
    .exitNotice = kExitNotice,
    .moduleName = "BRIMO   ",
    .programName = "brimo",
};

}  // namespace updater
