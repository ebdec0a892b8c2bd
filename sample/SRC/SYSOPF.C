#include "vars.h"

void sysop_menu(void)
{
  pl("Sysop");
  pl("Welcome to WWIV");
  pl("Message posted.");
  pl("~~ Sysop functions ~~");
  pl("Goodbye!");
  prt(3, "Enter your password: ");
}
