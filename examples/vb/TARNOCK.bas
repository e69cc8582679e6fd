Attribute VB_Name = "Tarnock"
' TARNOCK.DLL, the FENTRALOM Support Library, for VB6 and for VBA in 32-bit
' and 64-bit Office.
'
' Install the DLL of the program's bitness: the 32-bit TARNOCK.DLL for VB6
' and 32-bit Office, the 64-bit one for 64-bit Office (both have the one
' name). Put it in a folder on the PATH, or next to the program (VB6) or the
' workbook (VBA). Office does not look next to a workbook by itself: call
' LoadTarnock ThisWorkbook.Path (ThisDocument.Path in Word) once before the
' first routine. Then add this module to the project (File > Import File).
'
' The DLL serves these calls itself: it reads the String arguments, stores
' into String arrays whatever their lower bound, and makes the String
' results, which VB frees as usual. An Integer without ByVal is a variable of
' the caller: NEXTID and PARSESTRING write their position back into it,
' FINDEXACT its answer into Count.
'
'   Dim Parts() As String, N As Integer, Position As Integer, Word As String
'   ReDim Parts(1 To NSTATEMENTS(Source) + 1)  ' GETSTATEMENTS may store one more
'   N = GETSTATEMENTS(Source, Parts)            ' into Parts(1) .. Parts(N)
'   Position = 1
'   Do
'       Word = NEXTID(Position, Source)         ' the next word, or ""
'   Loop Until Position = 0
Option Explicit

#If VBA7 Then
' VBA7 (Office 2010 and later), 32-bit or 64-bit: every Declare is PtrSafe.
' Strings, String arrays and Integer variables go as VBA passes them, at the
' width of a pointer of the Office that runs; LongPtr is that width too.
Private Declare PtrSafe Function LoadLibraryA Lib "kernel32" (ByVal FileName As String) As LongPtr
Declare PtrSafe Function WEP Lib "TARNOCK.DLL" (ByVal Reason As Integer) As Integer
Declare PtrSafe Sub FINDEXACT Lib "TARNOCK.DLL" (List() As String, Start As Integer, Count As Integer, ByVal Sought As String)
Declare PtrSafe Function INSTRB Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Ch As String) As Integer
Declare PtrSafe Function GETSTATEMENTS Lib "TARNOCK.DLL" (ByVal Source As String, Statements() As String) As Integer
Declare PtrSafe Function NSTATEMENTS Lib "TARNOCK.DLL" (ByVal Source As String) As Integer
Declare PtrSafe Function HASTOKEN Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Token As String) As Integer
Declare PtrSafe Function RCASE Lib "TARNOCK.DLL" (ByVal Code As Integer) As Integer
Declare PtrSafe Function NEXTID Lib "TARNOCK.DLL" (Position As Integer, ByVal Source As String) As String
Declare PtrSafe Function NO_SLASH Lib "TARNOCK.DLL" (ByVal Path As String) As String
Declare PtrSafe Function ADD_SLASH Lib "TARNOCK.DLL" (ByVal Path As String) As String
Declare PtrSafe Function EXPANDTABS Lib "TARNOCK.DLL" (ByVal Source As String, TabWidth As Integer) As String
Declare PtrSafe Function NOCOMMENT Lib "TARNOCK.DLL" (ByVal Source As String) As String
Declare PtrSafe Function INQUOTES Lib "TARNOCK.DLL" (Position As Integer, ByVal Source As String) As Integer
Declare PtrSafe Function INCOUNT Lib "TARNOCK.DLL" (ByVal Text As String, ByVal Ch As String) As Integer
Declare PtrSafe Function SETUSERCOUNT Lib "TARNOCK.DLL" (Change As Integer) As Integer
Declare PtrSafe Function DISKROOM Lib "TARNOCK.DLL" (ByVal Path As String) As Long
Declare PtrSafe Function PARSESTRING Lib "TARNOCK.DLL" (Position As Integer, ByVal Text As String, ByVal Delimiters As String) As String
#Else
' VB6, and VBA of Office 2007 and earlier (32-bit only).
Private Declare Function LoadLibraryA Lib "kernel32" (ByVal FileName As String) As Long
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
#End If

' Loads TARNOCK.DLL from Folder, so that the Declare statements above find it
' there: True when Folder holds a TARNOCK.DLL of this program's bitness (or
' it is loaded already). Without it they look on the PATH.
Public Function LoadTarnock(ByVal Folder As String) As Boolean
    If Right$(Folder, 1) <> "\" Then Folder = Folder & "\"
    LoadTarnock = LoadLibraryA(Folder & "TARNOCK.DLL") <> 0
End Function
