#pragma once
// One sample run per program, shared by the flow tests and the end-to-end tests:
// conference lines renumbered, one without a record (kept), ordinary lines, a bare LF
// inside the file, and a last line without a line end; with what a run without
// screens reports for it.

#include <string>
#include <vector>

#include "profiles.h"
#include "test_support.h"

namespace updater::testing {

struct ProgramSample {
  const char* name;
  const UpdaterProfile* profile;
  const char* inputName;     // the file to update
  std::string input;         // its bytes
  std::string expected;      // the new file, byte for byte
  const char* outputName;    // the new file's name on disk
  std::string map;           // UPDATE.DAT
  std::string batchSummary;  // a batch run's line on standard output, run in its directory
  std::string previewDiff;   // a preview's diff, the same way
};

inline std::vector<ProgramSample> ProgramSamples() {
  return {
      // The node rule matches the second number plus one: 41 -> 103 serves "CONF=7,40".
      {"quvant", &kNodeProfile, "THORNLAY.CFG",
       "; node\r\nCONF=7,40 rest\r\nconf=3,100,x\r\nCONF=9,77 unknown\r\nplain\nline\r\nCONF=1,0",
       "; node\r\nCONF=7,102 rest\r\nconf=3,8,x\r\nCONF=9,77 unknown\r\nplain\nline\r\n"
       "CONF=1,4\r\n",
       "corvan.new", MapBytes({{41, 103}, {101, 9}, {1, 5}}),
       "6 lines read, 3 conference lines renumbered, 1 kept (not in the map), new file "
       "./corvan.new\n",
       "--- ./THORNLAY.CFG\n+++ ./corvan.new\n@@ -1,7 +1,7 @@\n ; node\r\n-CONF=7,40 rest\r\n"
       "+CONF=7,102 rest\r\n-conf=3,100,x\r\n+conf=3,8,x\r\n CONF=9,77 unknown\r\n plain\n"
       " line\r\n-CONF=1,0\n\\ No newline at end of file\n+CONF=1,4\r\n"},
      // Of two records for 12 the first wins.
      {"quvar", &kHubProfile, "CORVAN.CFG",
       "; hub\r\nCONF=12\r\nCONF=7,abc\r\nconf=130 x\r\nCONF=99 unknown\r\nCONF=1",
       "; hub\r\nCONF=7\r\nCONF=130,abc\r\nconf=2 x\r\nCONF=99 unknown\r\nCONF=5\r\n", "corvan.new",
       MapBytes({{12, 7}, {7, 130}, {130, 2}, {1, 5}, {12, 8}}),
       "6 lines read, 4 conference lines renumbered, 1 kept (not in the map), new file "
       "./corvan.new\n",
       "--- ./CORVAN.CFG\n+++ ./corvan.new\n@@ -1,6 +1,6 @@\n ; hub\r\n-CONF=12\r\n+CONF=7\r\n"
       "-CONF=7,abc\r\n+CONF=130,abc\r\n-conf=130 x\r\n+conf=2 x\r\n CONF=99 unknown\r\n"
       "-CONF=1\n\\ No newline at end of file\n+CONF=5\r\n"},
      {"pelk", &kPellixProfile, "Pellix.Cfg", "[Pellix]\r\nCONF=12\r\nConf=7,abc\r\nCONF=99\r\n",
       "[Pellix]\r\nCONF=7\r\nConf=130,abc\r\nCONF=99\r\n", "Pellix.new",
       MapBytes({{12, 7}, {7, 130}}),
       "4 lines read, 2 conference lines renumbered, 1 kept (not in the map), new file "
       "./Pellix.new\n",
       "--- ./Pellix.Cfg\n+++ ./Pellix.new\n@@ -1,4 +1,4 @@\n [Pellix]\r\n-CONF=12\r\n"
       "+CONF=7\r\n-Conf=7,abc\r\n+Conf=130,abc\r\n CONF=99\r\n"},
      // Area 0 is no area line, whatever the map says.
      {"brimo", &kAreasProfile, "BRAreas.bbs",
       "; areas\r\n0 Netmail\r\n12 rest\r\n7\r\n305 abc\r\n99 none\r\n",
       "; areas\r\n0 Netmail\r\n305 rest\r\n18\r\n9 abc\r\n99 none\r\n", "BRAREAS.new",
       MapBytes({{12, 305}, {7, 18}, {305, 9}, {0, 4}}),
       "6 lines read, 3 conference lines renumbered, 1 kept (not in the map), new file "
       "./BRAREAS.new\n",
       "--- ./BRAreas.bbs\n+++ ./BRAREAS.new\n@@ -1,6 +1,6 @@\n ; areas\r\n 0 Netmail\r\n"
       "-12 rest\r\n+305 rest\r\n-7\r\n+18\r\n-305 abc\r\n+9 abc\r\n 99 none\r\n"},
  };
}

}  // namespace updater::testing
