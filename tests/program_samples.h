#pragma once
// One sample run per program, shared by the flow tests and the end-to-end tests:
// conference lines renumbered, one without a record (kept), ordinary lines, a bare LF
// inside the file, and a last line without a line end.

#include <string>
#include <vector>

#include "profiles.h"
#include "test_support.h"

namespace updater::testing {

struct ProgramSample {
  const char* name;
  const UpdaterProfile* profile;
  const char* inputName;   // the file to update
  std::string input;       // its bytes
  std::string expected;    // the new file, byte for byte
  const char* outputName;  // the new file's name on disk
  std::string map;         // UPDATE.DAT
};

inline std::vector<ProgramSample> ProgramSamples() {
  return {
      // The node rule matches the second number plus one: 41 -> 103 serves "CONF=7,40".
      {"quvant", &kNodeProfile, "THORNLAY.CFG",
       "; node\r\nCONF=7,40 rest\r\nconf=3,100,x\r\nCONF=9,77 unknown\r\nplain\nline\r\nCONF=1,0",
       "; node\r\nCONF=7,102 rest\r\nconf=3,8,x\r\nCONF=9,77 unknown\r\nplain\nline\r\n"
       "CONF=1,4\r\n",
       "corvan.new", MapBytes({{41, 103}, {101, 9}, {1, 5}})},
      // Of two records for 12 the first wins.
      {"quvar", &kHubProfile, "CORVAN.CFG",
       "; hub\r\nCONF=12\r\nCONF=7,abc\r\nconf=130 x\r\nCONF=99 unknown\r\nCONF=1",
       "; hub\r\nCONF=7\r\nCONF=130,abc\r\nconf=2 x\r\nCONF=99 unknown\r\nCONF=5\r\n", "corvan.new",
       MapBytes({{12, 7}, {7, 130}, {130, 2}, {1, 5}, {12, 8}})},
      {"pelk", &kPellixProfile, "Pellix.Cfg", "[Pellix]\r\nCONF=12\r\nConf=7,abc\r\nCONF=99\r\n",
       "[Pellix]\r\nCONF=7\r\nConf=130,abc\r\nCONF=99\r\n", "Pellix.new",
       MapBytes({{12, 7}, {7, 130}})},
      // Area 0 is no area line, whatever the map says.
      {"brimo", &kAreasProfile, "BRAreas.bbs",
       "; areas\r\n0 Netmail\r\n12 rest\r\n7\r\n305 abc\r\n99 none\r\n",
       "; areas\r\n0 Netmail\r\n305 rest\r\n18\r\n9 abc\r\n99 none\r\n", "BRAREAS.new",
       MapBytes({{12, 305}, {7, 18}, {305, 9}, {0, 4}})},
  };
}

}  // namespace updater::testing
