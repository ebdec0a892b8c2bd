#include "vars.h"

void chat(void)
{
  pl("Chat mode on.");
  pl("Welcome");
  pl("The sysop is not here.");
  pl("Chat mode off.");
  pl("Press any key");
}
