# SPDX-License-Identifier: MIT
# The image class needs makedevs on the build host; no SDK is made here.
BBCLASSEXTEND = "native"
