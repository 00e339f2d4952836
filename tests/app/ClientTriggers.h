#pragma once

class Application;

// Fault triggers for the real client, compiled only into the test build of its main().
//
// Commands arrive on standard input, one a line:
//   fault   open the first topic, change its title in memory only, then write through a null
//           pointer inside the event loop
//   close   close the main window, as a person would
//   topic <title>   create a topic and wait until the store has written it
//   minimize        minimise the main window
//   window          report the main window's state
//   ask <text>      open the first topic, put the text into its question editor and click "提问"
//   tick            open the first topic at its first record and tick "参与上文"
// Answers go to standard output, one a line:
//   READY                      the event loop runs
//   LOG <text>                 a line the client logged
//   RECOVERED page=<stack index> chat=<set|none> title=<window title> topics=<titles, comma-separated>
//                              the main window finished a recovery from a crash
//   SAVED topics=<count>       the topic was created and the store is on disk
//   WINDOW visible=<0|1> minimized=<0|1>
//                              the main window's state, after every command before it
//   ANSWERED records=<count> end=<complete|the record's end mark> answer=<last answer, newlines as \n>
//                              the answer to "ask" is stored; "ANSWERED none" when nothing could be asked
//   TICKED checked=<0|1>       the tick was clicked; "TICKED none" when the first topic has no record
namespace ClientTriggers {

void install(Application &application);

} // namespace ClientTriggers
