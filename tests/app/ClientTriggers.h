#pragma once

class Application;

// Fault triggers for the real client, compiled only into the test build of its main().
//
// Commands arrive on standard input, one a line:
//   fault   open the first topic, change its title in memory only, then write through a null
//           pointer inside the event loop
//   close   close the main window, as a person would
// Answers go to standard output, one a line:
//   READY                      the event loop runs
//   LOG <text>                 a line the client logged
//   RECOVERED page=<stack index> chat=<set|none> title=<window title> topics=<titles, comma-separated>
//                              the main window finished a recovery from a crash
namespace ClientTriggers {

void install(Application &application);

} // namespace ClientTriggers
