// SPDX-License-Identifier: MIT
// Linked with the whole of one library layer and only the layers below it:
// the link fails if the layer calls upward or sideways.
int main() { return 0; }
