Attribute VB_Name = "Tarnock"
' TARNOCK.DLL, the FENTRALOM Support Library, for VB6 and 32-bit VBA.
'
' Add this module to the project and put the 32-bit TARNOCK.DLL next to the
' program (or in a folder on the PATH). The DLL serves these calls itself:
' it reads the String arguments, stores into String arrays whatever their
' lower bound, and makes the String results, which VB frees as usual. An
' Integer without ByVal is a variable of the caller: NEXTID and PARSESTRING
' write their position back into it, FINDEXACT its answer into Count.
'
'   Dim Parts() As String, N As Integer, Position As Integer, Word As String
'   ReDim Parts(1 To NSTATEMENTS(Source) + 1)  ' GETSTATEMENTS may store one more
'   N = GETSTATEMENTS(Source, Parts)            ' into Parts(1) .. Parts(N)
'   Position = 1
'   Do
'       Word = NEXTID(Position, Source)         ' the next word, or ""
'   Loop Until Position = 0
'
' 64-bit VBA cannot call TARNOCK.DLL with these statements: its strings and
' arrays are 64-bit pointers, and the 64-bit DLL takes 32-bit handles.
Option Explicit

Declare Function WEP Lib "TARNOCK.DLL" (ByVal Reason As Integer) As Integer
Declare Sub FINDEXACT Lib "TARNOCK.DLL" (List() As String, Start As Integer, Count As Integer, ByVal Sought As String)
Declare Function INSTRB Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Ch As String) As Integer
Declare Function GETSTATEMENTS Lib "TARNOCK.DLL" (ByVal Source As String, Statements() As String) As Integer
Declare Function NSTATEMENTS Lib "TARNOCK.DLL" (ByVal Source As String) As Integer
Declare Function HASTOKEN Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Token As String) As Integer
Declare Function RCASE Lib "TARNOCK.DLL" (ByVal Code As Integer) As Integer
Declare Function NEXTID Lib "TARNOCK.DLL" (Position As Integer, ByVal Source As String) As String
Declare Function NO_SLASH Lib "TARNOCK.DLL" (ByVal Path As String) As String
Declare Function ADD_SLASH Lib "TARNOCK.DLL" (ByVal Path As String) As String
Declare Function EXPANDTABS Lib "TARNOCK.DLL" (ByVal Source As String, TabWidth As Integer) As String
Declare Function NOCOMMENT Lib "TARNOCK.DLL" (ByVal Source As String) As String
Declare Function INQUOTES Lib "TARNOCK.DLL" (Position As Integer, ByVal Source As String) As Integer
Declare Function INCOUNT Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Ch As String) As Integer
Declare Function SETUSERCOUNT Lib "TARNOCK.DLL" (Change As Integer) As Integer
Declare Function DISKROOM Lib "TARNOCK.DLL" (ByVal Path As String) As Long
Declare Function PARSESTRING Lib "TARNOCK.DLL" (Position As Integer, ByVal Text As String, ByVal Delimiters As String) As String
