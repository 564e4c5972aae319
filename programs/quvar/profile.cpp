/*
 * Supplies the data for the hub variant of the Corvan updater, whose user creates UPDATE.DAT with
 * Quillet. It shares its line rule with the Pellix profile, and its output name and progress box
 * with the node profile.
 */
#include "exit_notice.h"
#include "profiles.h"

namespace updater {

namespace {
// Positions are absolute screen cells, not offsets into introBox, so moving the box means changing
// each row and column here as well.
constexpr IntroLine kIntroLines[] = {
    {10, 20, "A file called UPDATE.DAT, which Quillet"},
    {11, 20, "creates, needs to be in this Current"},
    {12, 20, "Directory prior to running this Utility."},
    {14, 20, "Quillet will create this file when you"},
    {15, 20, "select Sort Message Conferences."},
};
}  // namespace

// moduleName is padded with spaces to eight characters. ProgramName cuts it at the first space and
// lowers its case, giving "quvar", so it should stay in step with programName.
const UpdaterProfile kHubProfile = {
    .backdropTitle = "Corvan Configuration Updater for Hubs v1.0 by Thornlay's Software",
    .introBox = {18, 9, 62, 16, kWhite, kBlack},
    .introLines = kIntroLines,
    .missingMapLines = {"Make sure Update.dat is in the same Directory with QUVAR.EXE.",
                        "The Registered version of Quillet creates Update.dat, when you",
                        "select Sort Message Conferences."},
    .dirPrompt = "Enter Full Path to Corvan's Directory",
    .dirExample = "Example: C:\\Corvan",
    .namePrompt = "Enter Name of your Corvan's Config File",
    .nameExample = "Example: Thornlay.Cfg",
    .outputFileName = "\\corvan.new",
    .progressBox = {24, 9, 55, 13, kWhite, kLightBlue},
    .progressColumn = 26,
    .clearWidth = 15,
    .lineRule = LineRuleKind::ConfNumberRule,
    .savedMessage = "Your New Corvan Config File was Saved as",
    .outputDisplayName = "\\Corvan.New",
    .copyAdvice = "Copy this File over your existing Corvan Config File",
    .exitTitle = "Corvan Configuration Updater for Hubs (R) v1.0",
    .exitNotice = kExitNotice,
    .moduleName = "QUVAR   ",
    .programName = "quvar",
};

}  // namespace updater
