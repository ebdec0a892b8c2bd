#include "vars.h"

/* The message base.
   pl("Not moved either: the comment is still open");
*/
void post(void)
{
  outstr("Subject: "); outstr("Posting a new message");
  pl("Read the rules at http://bbs.example//rules first.");
  pl("Message posted.");  // pl("a comment, not code")
  pl("Thank you for calling");
  x("No", "Abort posting?");
  strcpy(s, "ANSI graphics are on");
}
