// WebView2.h includes <EventToken.h>; MinGW-w64 spells the header in lower case.
#include <eventtoken.h>
