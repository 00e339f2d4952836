#pragma once

// How many columns of cards or tiles a grid of this width shows: the overview's tiles and the
// record tab's cards follow the same steps.
int gridColumnsForWidth(int width);
