#pragma once
// Shell services for the toolkit's shell controls. The program uses none of
// them, so the object only has to exist while the main dialog runs.

class CShellManager {};
