/*
 * Lists serial ports from the Linux tty class folder, plus links from an optional folder, and
 * hands them out as display texts. UTL_EnumComPorts fills the caller's arrays, describing a port
 * by the bus's product name, else by udev data or the driver, else by its by-id link.
 * UTL_GetComPortText keeps the last list in static arrays and refreshes it at index 0, so a walk
 * must start there. UTL_Utf16ToUtf8 is a separate text conversion.
 */
#include "terminal/core/serial_port_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/core/charset.h"
#include "terminal/core/keyword_helpers.h"

namespace {
char portNames[UTL_MAX_COM_PORTS][UTL_COM_PORT_TEXT];
char portDescriptions[UTL_MAX_COM_PORTS][UTL_COM_PORT_TEXT];
// Negative after a failed enumeration, which puts every index out of range.
int portCount;

struct Roots {
  std::string sysClassTty = "/sys/class/tty";
  std::string udevData = "/run/udev/data";
  std::string serialById = "/dev/serial/by-id";
  std::string linkFolder;   // empty: VISTREL_SERIAL_LINKS
} roots;

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Sorted because readdir promises no order; ports keep their numbering between calls as long as
// the set is the same.
std::vector<std::string> ListFolder(const std::string& folder, bool* opened) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (opened) *opened = dir != nullptr;
  if (!dir) return names;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The product name the bus reports: the "product" of the USB device above the tty's device.
std::string BusDescription(const std::string& device) {
  std::string dir = RealPath(device);
  // Starts at the resolved device and climbs: for .../1-2/1-2:1.0/ttyUSB0 the third look, at 1-2,
  // finds the product file.
  for (int level = 0; level < 4 && dir.size() > 1; ++level) {
    std::string product = ReadFirstLine(dir + "/product");
    if (!product.empty()) return product;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return "";
}

// The model as udev knows it, else the driver's name.
std::string DeviceDescription(const std::string& ttyDir) {
  std::string dev = ReadFirstLine(ttyDir + "/dev");
  if (!dev.empty()) {
    // The dev file holds major:minor, so 188:0 leads to the udev file c188:0.
    std::ifstream in(roots.udevData + "/c" + dev);
    std::string line, model, vendor;
    while (std::getline(in, line)) {
      // The database name wins whichever line comes first: it overwrites a plain model, which is
      // taken only while model is empty.
      if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0) model = line.substr(25);
      else if (line.rfind("E:ID_MODEL=", 0) == 0 && model.empty()) model = line.substr(11);
      else if (line.rfind("E:ID_VENDOR=", 0) == 0) vendor = line.substr(12);
    }
    std::replace(model.begin(), model.end(), '_', ' ');
    std::replace(vendor.begin(), vendor.end(), '_', ' ');
    // Vendor My_Vendor and model USB_Serial give "My Vendor USB Serial"; a vendor without a model
    // is not used.
    if (!model.empty()) return vendor.empty() ? model : vendor + " " + model;
  }
  std::string driver = RealPath(ttyDir + "/device/driver");
  if (!driver.empty()) return driver.substr(driver.rfind('/') + 1);
  return "";
}

// The /dev/serial/by-id name that leads to the tty, if any.
std::string ByIdName(const std::string& tty) {
  for (const std::string& name : ListFolder(roots.serialById, nullptr)) {
    std::string target = RealPath(roots.serialById + "/" + name);
    if (!target.empty() && target.substr(target.rfind('/') + 1) == tty) return name;
  }
  return "";
}

bool IsPresentPort(const std::string& ttyDir) {
  // Virtual terminals have no device entry and drop out here.
  if (!Exists(ttyDir + "/device")) return false;
  // Legacy UARTs that the kernel reserves without hardware behind them report type 0.
  std::string type = ReadFirstLine(ttyDir + "/type");
  return type.empty() || type != "0";
}

struct Candidate {
  std::string name, description;
};

// On false the caller keeps its count, so the next port takes the same slot and the lists have no
// gaps. Slot 2 with entrySize 64 starts at byte 128 in both arrays.
bool Store(const Candidate& c, int count, int entrySize, char* names, char* descriptions) {
  // A name that does not fit its entry is passed over, not cut.
  if (c.name.size() <= 3 || int(c.name.size()) >= entrySize) return false;
  STR_CopyN(names + count * entrySize, c.name.c_str(), entrySize);
  STR_CopyN(descriptions + count * entrySize, c.description.c_str(), entrySize);
  return true;
}
}  // namespace

void UTL_SetComPortRoots(const char* sysClassTty, const char* udevData, const char* serialById,
                         const char* linkFolder) {
  // Resets first, so a null argument means the default and not the value of an earlier call.
  roots = Roots{};
  if (sysClassTty) roots.sysClassTty = sysClassTty;
  if (udevData) roots.udevData = udevData;
  if (serialById) roots.serialById = serialById;
  if (linkFolder) roots.linkFolder = linkFolder;
}

int UTL_EnumComPorts(int maximum, int entrySize, char* names, char* descriptions) {
  if (!names || !descriptions || maximum <= 0 || entrySize <= 0) return 0;
  bool opened = false;
  std::vector<std::string> ttys = ListFolder(roots.sysClassTty, &opened);
  // Tells an unreadable tty folder from a machine without ports, which gives 0; the link folder is
  // not tried then.
  if (!opened) return -5;
  int count = 0;
  for (const std::string& tty : ttys) {
    if (count >= maximum) break;
    std::string dir = roots.sysClassTty + "/" + tty;
    if (!IsPresentPort(dir)) continue;
    Candidate c{"/dev/" + tty, BusDescription(dir + "/device")};
    if (c.description.empty()) c.description = DeviceDescription(dir);
    if (c.description.empty()) c.description = ByIdName(tty);
    if (Store(c, count, entrySize, names, descriptions)) ++count;
  }
  std::string linkFolder = roots.linkFolder;
  if (linkFolder.empty())
    if (const char* env = std::getenv("VISTREL_SERIAL_LINKS")) linkFolder = env;
  if (!linkFolder.empty()) {
    for (const std::string& link : ListFolder(linkFolder, nullptr)) {
      if (count >= maximum) break;
      std::string path = linkFolder + "/" + link;
      struct stat lst {}, st {};
      // lstat looks at the entry itself and stat at its target: only a symbolic link to a
      // character device counts, so dangling links and plain files are skipped.
      if (lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) continue;
      if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      if (Store(Candidate{path, ""}, count, entrySize, names, descriptions)) ++count;
    }
  }
  return count;
}

// Returns 1 and advances *index, or returns 0 with an empty text when the list is exhausted.
int UTL_GetComPortText(int* index, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!index || !buffer || size <= 0) return 0;
  if (*index == 0) portCount = UTL_EnumComPorts(UTL_MAX_COM_PORTS, UTL_COM_PORT_TEXT, &portNames[0][0],
                                                &portDescriptions[0][0]);
  if (*index < 0 || *index >= portCount || *index >= UTL_MAX_COM_PORTS) return 0;
  char* cur = buffer;
  const char* end = buffer + size;
  STR_AppendString(&cur, end, portNames[*index]);
  if (portDescriptions[*index][0]) {
    STR_AppendString(&cur, end, " (");
    STR_AppendString(&cur, end, portDescriptions[*index]);
    STR_AppendString(&cur, end, ")");
  }
  ++*index;
  return 1;
}

int UTL_Utf16ToUtf8(const uint16_t* text, char* output, int size) {
  if (!output || size <= 0) return 0;
  int n = 0;
  uint32_t pendingHigh = 0;
  // Five bytes hold the longest UTF-8 sequence, four, plus the terminator, so no character is cut;
  // a size below 5 gives an empty text.
  for (const uint16_t* u = text; u && *u && size - n >= 5; ++u) {
    uint32_t cp;
    if (*u >= 0xD800 && *u <= 0xDBFF) {
      // For D83D DE00 this gives 0x1F400, and the low unit adds 0x200 for 0x1F600. The value is at
      // least 0x10000, so 0 can mean none pending.
      pendingHigh = (uint32_t(*u) - 0xD800) * 1024 + 0x10000;
      continue;
    }
    if (*u >= 0xDC00 && *u <= 0xDFFF) {
      // A low surrogate without its high one stands for nothing; it becomes the replacement character.
      cp = pendingHigh ? pendingHigh + (uint32_t(*u) - 0xDC00) : 0xFFFD;
    } else {
      cp = *u;
    }
    // A high surrogate followed by an ordinary character is forgotten here and leaves nothing in
    // the output.
    pendingHigh = 0;
    n += STR_EncodeFromUnicode(&cp, 1, ceUnicode, size - n, output + n);
  }
  output[n] = 0;
  return n;
}
