VERSION 2.00
Begin Form Greeting
   Caption         =   "Greeting"
   ClientHeight    =   1800
   ClientWidth     =   4200
   Begin CommandButton cmdHello
      Caption         =   "&Hello"
   End
   Begin TextBox txtName
      Text            =   ""
   End
End
Option Explicit

Sub cmdHello_Click ()
	Dim Msg As String
	If txtName.Text = "" Then Exit Sub   ' nothing typed yet
	Msg = "Hello, " & txtName.Text & "!": MsgBox Msg, 64, "Greeting"
	rem keep the name for next time
	txtName.Tag = txtName.Text
End Sub
