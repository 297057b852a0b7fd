// var_panel.h — the Variables tab's detail panel without its window: what it shows for the current
// row's channel (CANopen properties, an SDO or PDO page, a description of CAN-signal and roziVOZ
// variables, the DAQ channel) and what its controls change.
// Rules a caller must know:
// - The value and scaling boxes write straight into the definition and refill the grid; the SDO,
//   PDO and DAQ controls rewrite grid cells only, which reach the definition at the next Apply.
// - Handlers do nothing while ChangeSuppressCount is above 0 or the current row holds no definition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct EEP_VarDef;

struct VarPanelView {
  bool propertiesShown = false, sdoPageShown = false, pdoPageShown = false, descriptionShown = false;
  std::string notConnected = " ", notConnected2;   // LAB_VarNotConnected, LAB_VarNotConnected2
  std::string sdoVarName, pdoVarName;              // LAB_SdoVarName, LAB_PdoVarName
  std::string sdoIndex, sdoSubindex;               // "0x%04X", "0x%02X"
  std::string pdoNrBits, pdoFirstBit;
  std::vector<std::string> description;            // Mem_TextualVarDescription
  int typeIndex = 0, accessIndex = 0;              // CB_VarType, CB_VarAccess
  std::string values[6];                           // default, min, max, factor, divisor, offset
  bool daqChecked = false, daqGrey = true;
  std::string daqChannel;
  bool emptyRow = false;                           // a row without a variable: no type, no checks
};
extern VarPanelView VarPanel;
struct VarPanelFields { int32_t first = 0, second = 0; };
extern VarPanelFields VarPanelSdoFields;   // object index, subindex
extern VarPanelFields VarPanelPdoFields;   // bit count, first bit

// The panel for the grid's current row (bit 2 of UpdateVariableGrid).
void VarPanel_ShowRow(int row);
std::vector<std::string> CanSignalDescription(const EEP_VarDef& v);
std::vector<std::string> RoziVozDescription(const char* name);   // empty when the name is unknown

// Handlers (which: 0 default, 1 min, 2 max, 3 factor, 4 divisor, 5 offset).
// A value box's text at the end of its edit: "" when taken (an Undo copy is taken first), else the
// refusal naming the range, the definition and the box keeping their value.
std::string VarPanel_ValueChanged(int which, const char* text);
// The index (0) or subindex (1) box; a subindex beyond a byte is refused (returned), the cell kept.
std::string VarPanel_SdoFieldLeft(int subindex, const char* text);
void VarPanel_PdoFieldChanged(int firstBit, const char* text); // the bit count (0) or first bit (1) box
void VarPanel_TypeChosen(int index);
void VarPanel_AccessChosen(int index);
void VarPanel_DaqClicked(bool checked);
