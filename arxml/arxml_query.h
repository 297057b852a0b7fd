// arxml_query.h — queries over the element trees of the import: children by element id, the
// SHORT-NAME and DEST conventions, display texts, short and verbose paths, matching of element paths
// (.AUTOSAR.AR-PACKAGES.AR-PACKAGE:Pkg.ELEMENTS) and references (/Pkg/Sub/Name), walks in both
// orders, and the resolution of a reference across all imported files.
#pragma once
#include <cstdint>

#include "arxml/arxml_import.h"

// A child search key: one element id in the low 16 bits, optionally a second in the high 16 bits.
constexpr uint32_t ArxmlKey(int a, int b = 0) { return uint32_t(a) | uint32_t(b) << 16; }

const char* XMLNode_ElementName(const XmlNode* node);
XmlNode* XMLNode_FindChild(const XmlNode* node, int id);
XmlNode* XMLNode_FindAncestor(const XmlNode* node, int id);
int XMLNode_NextChild(const XmlNode* node, uint32_t key, XmlNode** cursor);
int XMLNode_FirstChild(const XmlNode* node, uint32_t key, XmlNode** cursor);
const char* XMLNode_GetAttribute(const XmlNode* node, const char* name);
const char* XMLNode_ShortName(const XmlNode* node);
int XMLNode_ShortNameIs(const XmlNode* node, const char* text);
int XMLNode_ValueIs(const XmlNode* node, const char* text);
const char* XMLNode_DisplayText(const XmlNode* node);   // one of four rotating buffers
int XMLNode_PathText(const XmlNode* root, const XmlNode* node, int verbose, int size, char* buffer);

int ArxmlPath_CountComponents(const char* text);
int ArxmlPath_GetComponent(const char* text, int n, char* buffer, int size);
int ArxmlPath_FindComponent(const char* text, const char* name);
int ArxmlPath_EndsWith(const char* text, const char* word);
int ArxmlPath_LookupSuffix(const char* text, const KeywordRow* table);

// Visitor: returns non-zero to go on.
using XmlVisitor = int (*)(const XmlNode* root, XmlNode* node, int depth, void* data);
void XMLNode_WalkDepthFirst(XmlNode* root, XmlVisitor visitor, void* data);
void XMLNode_WalkBreadthFirst(XmlNode* root, XmlVisitor visitor, void* data);
int XMLNode_VisitIndex(XmlNode* root, const XmlNode* node, int breadth);
int XMLNode_MatchesPath(const XmlNode* root, const XmlNode* node, const char* path);
// The shallowest match, breadth first. From the root of an import slot the answers come from an
// index built once per slot; they are the same as those of the plain walk.
XmlNode* XMLNode_FindByPath(XmlNode* root, const char* path);
XmlNode* XMLNode_FindByPathWalk(XmlNode* root, const char* path);   // always the plain walk
XmlNode* XMLNode_FindByReference(XmlNode* root, const XmlNode* reference);
ArxmlImportSlot* Arxml_ResolveReference(const char* text, const char** rest);
const char* Arxml_XmlToUmlName(const char* name);

void ArxmlIndex_Free(ArxmlPathIndex* index);
