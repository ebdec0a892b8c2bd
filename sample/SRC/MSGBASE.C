#include "vars.h"
#define BANNER \
  pl("The message base, version 2")

char *base_name = "General discussion";

/* The message base.
   pl("Not moved either: the comment is still open");
*/
void post(void)
{
  char *reply = "Reply to this message";
  outstr("Subject: "); outstr("Posting a new message");
  pl("Read the rules at http://bbs.example//rules first.");
  pl("Message posted.");  // pl("a comment, not code")
  pl("Thank you for calling");
  x("No", "Abort posting?");
  strcpy(s, "ANSI graphics are on");
  pl("Posted by " "the sysop");
  rename("MSGS.DAT", "MSGS.BAK");
  pl("The message could not be saved, because the message base is full. Please tell the sysop about it right away.");
}
