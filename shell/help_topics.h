// help_topics.h — opening the tool's help pages by topic number.
// Until its own work lands this module offers the least working form of its services.
#pragma once

int OpenHelpTopic(int topic);    // 1 when a page opened; topics of 0 or below open nothing
int HelpTopicsRequested();       // how many topics were asked for (lets tests see a Help button work)
int OpenHelpByAnchor(const char* anchor);   // 1 when a page with that anchor opened
