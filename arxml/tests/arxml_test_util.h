// Helpers of the AUTOSAR import tests: XML text written to a temporary file, imported into a slot.
#pragma once
#include <string>

#include "arxml/arxml_import.h"
#include "candb/tests/dbc_test_util.h"

inline std::string WriteTempXml(const std::string& text, const char* name = "test.arxml") {
  return WriteTempDbc(text, name);
}

inline std::string ArxmlDataPath(const char* name) { return std::string(VISTREL_SOURCE_DIR) + "/arxml/tests/data/" + name; }

// Every test starts with no slot in use; what a test leaves is released by the next.
struct ArxmlFixture : ::testing::Test {
  void SetUp() override { Arxml_ReleaseAllSlots(); }
  void TearDown() override { Arxml_ReleaseAllSlots(); }
};
