// diagram.h — diagram elements and data-acquisition plots.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void DIA_SampleChannels();
