# Pinned third-party downloads. Change the version and the hash together.
PYPDFIUM2_VERSION=5.15.2
PYPDFIUM2_PLATFORM=manylinux_2_17_x86_64
PYPDFIUM2_SHA256=dc31aea5b0fb9fefc9b537a65f4113980b2c40798445736a7e6565bc85161e37
