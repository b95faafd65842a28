#pragma once

// Hands back the memory that only start-up used: free heap pages, and the
// clean pages of the program's and libraries' code and constants, which the
// kernel reads in again from the files if they are ever needed.
void dropStartUpPages();
