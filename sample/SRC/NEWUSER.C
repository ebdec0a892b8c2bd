#include <stdio.h>
#include "vars.h"
#define WELCOME_FILE "WELCOME"

void newuser(void)
{
  char ch, s[81];
  long num = 0;

  pl("3Welcome to our board, new user!");
  outstr("Thank you for calling");
  npr("You are caller #%ld\r\n", num);
  prt(2, "Your real name: "); get_string(s, 30);
  if (ch == '"') pl("Quotes are not allowed here.");
  pl("He said \"hello\" to you.");
  pl("Y");
  /* pl("Not moved: inside a comment"); */
  pl("Press any key");  /* an old text */
  pl("Your account has been created.");
}
