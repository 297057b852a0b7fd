// net_helpers.h — small byte and text helpers of the network services.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int BufferHasContent(const void* data, int length);   // 1 when neither all 0xFF nor all 0
