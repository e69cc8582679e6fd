;;; eglot_session.el --- a batch Emacs session with eglot against tarnock lsp  -*- lexical-binding: t -*-

;; Opens the modules of the Demo project, lets eglot start `tarnock lsp',
;; checks that a diagnostic reaches flymake and that the document's symbols
;; (imenu) and a hover reach the editor, then jumps to a definition in
;; another module, lists references and renames a procedure, each of these
;; three only when the server offers it.  Written for Emacs 28 with eglot 1.9.
;;
;; Run: TARNOCK=path/to/tarnock PROJECT=copy/of/project \
;;      emacs --batch -l eglot_session.el
;; Exit status 0 when every check passed, 1 when one failed, 2 when the
;; session itself broke.

(require 'package)
(package-initialize)
(require 'eglot)
(require 'xref)
(require 'flymake)
(require 'imenu)
(require 'subr-x)

(defvar session-tarnock (or (getenv "TARNOCK") (error "TARNOCK is not set")))
(defvar session-root (file-name-as-directory
                      (file-truename (or (getenv "PROJECT") (error "PROJECT is not set")))))
(defvar session-failures 0)
(defconst session-timeout 10)

(defun session-say (fmt &rest args)
  (princ (concat (apply #'format fmt args) "\n")))

(defun session-check (ok what &optional detail)
  (if ok
      (session-say "ok: %s" what)
    (setq session-failures (1+ session-failures))
    (session-say "FAIL: %s%s" what (if detail (format ": %S" detail) "")))
  ok)

(defun session-skip (what why)
  (session-say "SKIP: %s (%s)" what why))

(defun session-wait (pred)
  "Run the event loop until PRED holds or the timeout passes; PRED's value."
  (let ((deadline (+ (float-time) session-timeout)) value)
    (while (and (not (setq value (funcall pred))) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    value))

(defun session-goto (word &optional n)
  "Put point on the start of the Nth (1 by default) WORD of the buffer."
  (goto-char (point-min))
  (search-forward word nil nil (or n 1))
  (goto-char (match-beginning 0)))

(defun session-visit (name)
  (find-file (expand-file-name name session-root))
  (current-buffer))

(define-derived-mode vb6-mode prog-mode "VB6"
  "A bare mode for VB6 sources, for eglot to manage."
  (setq-local comment-start "' "))
(add-to-list 'auto-mode-alist '("\\.\\(bas\\|cls\\|frm\\|ctl\\)\\'" . vb6-mode))
(add-to-list 'eglot-server-programs `(vb6-mode . (,session-tarnock "lsp")))
(setq eglot-sync-connect session-timeout
      eglot-connect-timeout session-timeout
      xref-prompt-for-identifier nil
      ;; The rename must not ask.
      eglot-confirm-server-initiated-edits nil)
(fset 'y-or-n-p (lambda (prompt) (error "Unexpected question: %s" prompt)))
(fset 'yes-or-no-p (lambda (prompt) (error "Unexpected question: %s" prompt)))

(defun session-flatten (tree)
  (cond ((stringp tree) (list tree))
        ((consp tree) (append (session-flatten (car tree)) (session-flatten (cdr tree))))))

(defun session ()
  (let* ((broken (session-visit "Broken.bas"))
         (util (session-visit "Util.bas"))
         (main (session-visit "Main.bas")))
    (apply #'eglot (eglot--guess-contact))
    (session-check (session-wait (lambda () (with-current-buffer broken eglot--managed-mode)))
                   "eglot manages the project's buffers")
    (let ((server (eglot-current-server)))
      (session-check (and server (jsonrpc-running-p server)) "the server is running")

      ;; The unterminated Sub of Broken.bas reaches flymake as an error.
      (with-current-buffer broken
        (let ((diags (session-wait (lambda ()
                                     (flymake-start)
                                     (flymake-diagnostics)))))
          (when (session-check diags "a diagnostic is shown for the Sub without End Sub")
            (let ((d (car diags)))
              (session-check (and (= (line-number-at-pos (flymake-diagnostic-beg d)) 4)
                                  (eq (flymake-diagnostic-type d) 'eglot-error))
                             "the diagnostic is an error on the Sub's line"
                             (list (line-number-at-pos (flymake-diagnostic-beg d))
                                   (flymake-diagnostic-type d)
                                   (flymake-diagnostic-text d)))))))
      (with-current-buffer main
        (flymake-start)
        (accept-process-output nil 0.2)
        (session-check (null (flymake-diagnostics)) "Main.bas has no diagnostic"
                       (flymake-diagnostics))

        ;; The document's symbols, through imenu.
        (let ((names (session-flatten (funcall imenu-create-index-function))))
          (session-check (member "Main" names) "imenu lists Sub Main" names))

        ;; Hover over the call of AddTax: Util.bas's declaration, once the
        ;; workspace is read.
        (session-goto "AddTax")
        (let* ((hover (session-wait
                       (lambda ()
                         (jsonrpc-request server :textDocument/hover
                                          (eglot--TextDocumentPositionParams)))))
               (contents (plist-get hover :contents))
               (value (if (stringp contents) contents (plist-get contents :value))))
          (session-check (and (stringp value)
                              (string-search "Public Function AddTax(ByVal Amount As Currency)"
                                             value)
                              (string-search "Adds the tax" value))
                         "hover shows AddTax's declaration and comment from Util.bas" hover))

        ;; Definition in another module: xref jumps to Util.bas.
        (if (not (eglot--server-capable :definitionProvider))
            (session-skip "definition in another module"
                          "the server does not offer definitionProvider")
          (session-goto "AddTax")
          (call-interactively #'xref-find-definitions)
          (session-check (and (eq (current-buffer) util)
                              (= (line-number-at-pos) 5)
                              (= (current-column) 16))
                         "definition jumps to AddTax in Util.bas"
                         (list (buffer-name) (line-number-at-pos) (current-column)))
          (switch-to-buffer main))

        ;; References: both calls in Main.bas and the declaration in Util.bas.
        (if (not (eglot--server-capable :referencesProvider))
            (session-skip "references" "the server does not offer referencesProvider")
          (session-goto "AddTax")
          (let* ((items (xref-backend-references 'eglot (xref-backend-identifier-at-point 'eglot)))
                 (seen (mapcar (lambda (item)
                                 (let ((loc (xref-item-location item)))
                                   (format "%s:%d:%d"
                                           (file-name-nondirectory (xref-location-group loc))
                                           (xref-location-line loc)
                                           (xref-file-location-column loc))))
                               items)))
            (dolist (want '("Main.bas:6:12" "Main.bas:7:20" "Util.bas:5:16"))
              (session-check (member want seen) (concat "references include " want) seen))))

        ;; Rename AddTax to AddVat from its call: the edit reaches both buffers.
        (if (not (eglot--server-capable :renameProvider))
            (session-skip "rename" "the server does not offer renameProvider")
          (session-goto "AddTax")
          (eglot-rename "AddVat")
          (let ((main-text (buffer-string))
                (util-text (with-current-buffer util (buffer-string))))
            (session-check (and (not (string-search "AddTax" main-text))
                                (= (how-many "AddVat(" (point-min) (point-max)) 2))
                           "rename changes both calls in Main.bas" main-text)
            (session-check (and (not (string-search "AddTax" util-text))
                                (string-search "Public Function AddVat(" util-text)
                                (string-search "AddVat = Amount" util-text))
                           "rename changes the declaration and its return value in Util.bas"
                           util-text))))
      (eglot-shutdown server nil session-timeout)
      (session-check (not (jsonrpc-running-p server)) "the server has shut down"))))

(condition-case err
    (session)
  (error (session-say "ERROR: %S" err)
         (kill-emacs 2)))
(session-say "%s" (if (= session-failures 0) "all checks passed"
                    (format "%d checks failed" session-failures)))
(kill-emacs (if (= session-failures 0) 0 1))
