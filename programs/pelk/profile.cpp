/*
 * Supplies the texts, screen layout, file names and line rule with which the shared updater
 * handles a Pellix configuration.
 */
#include "exit_notice.h"
#include "profiles.h"

namespace updater {

namespace {
// The longest text has 40 characters, so from column 20 it ends at 59, inside the box's right edge
// at 62. A longer line must be checked against that edge.
constexpr IntroLine kIntroLines[] = {
    {10, 20, "A file called UPDATE.DAT, which Quillet"},
    {11, 20, "creates, needs to be in your Current"},
    {12, 20, "Directory prior to running this Utility."},
    {14, 20, "Quillet will create this file when you"},
    {15, 20, "select Sort Message Conferences."},
};
}  // namespace

// With ConfNumberRule, a map of 12 to 7 turns "CONF=12" into "CONF=7" in Pellix.new.
// outputDisplayName repeats outputFileName in another letter case, so a change to one needs the
// same change to the other.
const UpdaterProfile kPellixProfile = {
    .backdropTitle = "Pellix Configuration Updater v1.0 by Thornlay's Software",
    .introBox = {18, 9, 62, 16, kWhite, kBlack},
    .introLines = kIntroLines,
    .missingMapLines = {"Make sure Update.dat is in the same Directory with PELK.EXE.",
                        "The Registered version of Quillet creates Update.dat, when you",
                        "select Sort Message Conferences."},
    .dirPrompt = "Enter Full Path to Pellix's Directory",
    .dirExample = "Example: C:\\Pellix",
    .namePrompt = "Enter Name of your Pellix's Config File",
    .nameExample = "Example: Pellix.Cfg",
    .outputFileName = "\\Pellix.new",
    .progressBox = {15, 9, 65, 13, kWhite, kLightBlue},
    .progressColumn = 17,
    .clearWidth = 30,
    .lineRule = LineRuleKind::ConfNumberRule,
    .savedMessage = "Your New Pellix Config File was Saved as",
    .outputDisplayName = "\\Pellix.New",
    .copyAdvice = "Copy this File over your existing Pellix Config File",
    .exitTitle = "Pellix Configuration Updater (R) v1.0",
    .exitNotice = kExitNotice,
    .moduleName = "PELK    ",
    .programName = "pelk",
};

}  // namespace updater
