#pragma once

namespace tessaline::testing {

// Each runs one Qt Test class and returns its number of failures.
int runConverterDialogTests(int argc, char** argv);
int runDatFileChooserTests(int argc, char** argv);
int runConverterAppTests(int argc, char** argv);

}  // namespace tessaline::testing
