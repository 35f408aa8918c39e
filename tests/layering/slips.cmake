# Changes that slip up the layers, each made alone in a copy of fixture/ (check_fixture.cmake):
# the file it appends to or creates, what it appends (and what it needs beside that, _also), and
# the fault that must be named. A slip marked _build passes the check of includes and links and is
# caught by the build of shared libraries, whose error it names.
set(slips AngleBrackets RelativePath SplicedDirective Macro HeaderInSubfolder SubfolderLayer
          AppendedLink LinkThroughAlias LinkThroughOutside UnlistedFolder RawLibrary UpperSource
          UpperIncludeDirectory BareDeclaration WeakDeclaration HiddenLink)

set(slip_AngleBrackets_file src/low/low.cpp)
set(slip_AngleBrackets_text [=[#include <high/high.h>]=])
set(slip_AngleBrackets_fault [=[src/low/low.cpp: #include <high/high.h> runs back up (low stands below high)]=])

set(slip_RelativePath_file src/low/low.cpp)
set(slip_RelativePath_text [=[#include "../high/high.h"]=])
set(slip_RelativePath_fault [=[src/low/low.cpp: #include "../high/high.h" runs back up (low stands below high)]=])

# The digraph of #, a comment and a line joined by a backslash.
set(slip_SplicedDirective_file src/low/low.cpp)
set(slip_SplicedDirective_text "  %:/* up */ include \\\n    <high/high.h>")
set(slip_SplicedDirective_fault [=[src/low/low.cpp: #include <high/high.h> runs back up (low stands below high)]=])

# Refused even when the macro names a header below.
set(slip_Macro_file src/low/low.cpp)
set(slip_Macro_text [=[#define LOW_HEADER "low/low.h"
#include LOW_HEADER]=])
set(slip_Macro_fault [=[src/low/low.cpp: #include LOW_HEADER includes through a macro]=])

# A file of a folder the list does not name belongs to the layer above that folder.
set(slip_HeaderInSubfolder_file src/low/detail/table.hpp)
set(slip_HeaderInSubfolder_text [=[#include "high/high.h"]=])
set(slip_HeaderInSubfolder_fault [=[src/low/detail/table.hpp: #include "high/high.h" runs back up (low stands below high)]=])

set(slip_SubfolderLayer_file src/low/low.cpp)
set(slip_SubfolderLayer_text [=[#include "sub/sub.h"]=])
set(slip_SubfolderLayer_fault [=[src/low/low.cpp: #include "sub/sub.h" runs back up (low stands below low/sub)]=])

set(slip_AppendedLink_file src/low/CMakeLists.txt)
set(slip_AppendedLink_text [=[target_link_libraries(zor_low PRIVATE zor_high)]=])
set(slip_AppendedLink_fault [=[zor_low of src/low/ links zor_high, which stands above it in src/high/]=])

set(slip_LinkThroughAlias_file src/high/CMakeLists.txt)
set(slip_LinkThroughAlias_text [=[add_library(fixture::high ALIAS zor_high)
target_link_libraries(zor_low_sub INTERFACE "$<BUILD_INTERFACE:fixture::high>")]=])
set(slip_LinkThroughAlias_fault [=[zor_low_sub of src/low/sub/ links zor_high, which stands above it in src/high/]=])

set(slip_LinkThroughOutside_file src/high/CMakeLists.txt)
set(slip_LinkThroughOutside_text [=[target_link_libraries(zor_options INTERFACE zor_high)]=])
set(slip_LinkThroughOutside_fault [=[zor_low of src/low/ links zor_high through zor_options, which stands above it in src/high/]=])

set(slip_UnlistedFolder_file src/extra/extra.cpp)
set(slip_UnlistedFolder_text [=[int extra_value() { return 3; }]=])
set(slip_UnlistedFolder_fault [=[src/extra/ is no layer]=])

set(slip_RawLibrary_file src/low/CMakeLists.txt)
set(slip_RawLibrary_text [=[add_library(zor_low_raw STATIC low.cpp)]=])
set(slip_RawLibrary_fault [=[zor_low_raw of src/low/ is a library not made by zor_library]=])

set(slip_UpperSource_file src/low/CMakeLists.txt)
set(slip_UpperSource_text [=[target_sources(zor_low PRIVATE ${PROJECT_SOURCE_DIR}/src/high/high.cpp)]=])
set(slip_UpperSource_fault [=[zor_low of src/low/ compiles src/high/high.cpp, which stands above it in high]=])

set(slip_UpperIncludeDirectory_file src/low/CMakeLists.txt)
set(slip_UpperIncludeDirectory_text [=[target_include_directories(zor_low PRIVATE ${PROJECT_SOURCE_DIR}/src/high)]=])
set(slip_UpperIncludeDirectory_fault [=[zor_low of src/low/ searches headers in src/high/]=])

set(slip_BareDeclaration_file src/low/low.cpp)
set(slip_BareDeclaration_text [=[int high_value();
int low_calls_up() { return high_value(); }]=])
set(slip_BareDeclaration_build ON)
set(slip_BareDeclaration_fault [=[undefined reference to `high_value()']=])

set(slip_WeakDeclaration_file src/low/low.cpp)
set(slip_WeakDeclaration_text [=[__attribute__((weak)) int high_value();
int low_calls_up() { return high_value ? high_value() : 0; }]=])
set(slip_WeakDeclaration_build ON)
set(slip_WeakDeclaration_fault [=[libzor_low.so leaves high_value() weak, which libzor_high.so defines]=])

# A target that a folder imports is seen only in that folder, so the check cannot read this link
# (nor the sources written in the build); the shared library needs what it links all the same.
set(slip_HiddenLink_also_file src/high/CMakeLists.txt)
set(slip_HiddenLink_also_text [=[file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/alone.cpp "int alone_value() { return 4; }\n")
zor_library(zor_high_alone SOURCES ${CMAKE_CURRENT_BINARY_DIR}/alone.cpp)]=])
set(slip_HiddenLink_file src/low/CMakeLists.txt)
set(slip_HiddenLink_text [=[file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/up.cpp "int alone_value();\nint low_calls_up() { return alone_value(); }\n")
target_sources(zor_low PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/up.cpp)
add_library(low_extras INTERFACE IMPORTED)
set_property(TARGET low_extras PROPERTY INTERFACE_LINK_LIBRARIES zor_high_alone)
target_link_libraries(zor_low PRIVATE low_extras)]=])
set(slip_HiddenLink_build ON)
set(slip_HiddenLink_fault [=[libzor_low.so needs libzor_high_alone.so, which the build does not show it linking]=])
